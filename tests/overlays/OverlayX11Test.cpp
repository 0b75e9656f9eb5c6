// The panels as real X11 windows, under a private Xvfb with a window manager:
// override-redirect, an empty input shape, on top of a full-screen client,
// that client keeping the keyboard focus and receiving the clicks.
#include "ChildProcess.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

struct Connection {
    explicit Connection(const QByteArray &display) : c(xcb_connect(display.constData(), nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection() { xcb_disconnect(c); }
    xcb_window_t focus()
    {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> r(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &free);
        return r ? r->focus : 0;
    }
    xcb_connection_t *c;
    xcb_window_t root;
};

class OverlayX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("openbox").isEmpty())
            GTEST_SKIP() << "openbox (a window manager) is not installed; scripts/setup installs it";
        ASSERT_TRUE(xvfb.start());
        wm = std::make_unique<ChildProcess>("openbox", QStringList{"--sm-disable"}, xvfb.display());
        QTest::qWait(500);
        client = std::make_unique<ChildProcess>(ChildProcess::sibling("overlay_focus_client"), QStringList{}, xvfb.display());
        ASSERT_FALSE(client->waitForLine("ready").isEmpty()) << "the text field never got the focus";
        x = std::make_unique<Connection>(xvfb.display());
        ASSERT_EQ(xcb_connection_has_error(x->c), 0);
        host = std::make_unique<ChildProcess>(ChildProcess::sibling("overlay_panel_host"), QStringList{}, xvfb.display());
    }

    // Shows one panel and checks it as a window of this display.
    void checkPanel(const QByteArray &command)
    {
        SCOPED_TRACE(command.constData());
        const xcb_window_t focusBefore = x->focus();
        host->send(command);
        const QByteArray shown = host->waitForLine("shown");
        ASSERT_FALSE(shown.isEmpty()) << "no panel: " << host->seen.join(' ').constData();
        const xcb_window_t panel = shown.split(' ').value(1).toULongLong();

        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attrs(
            xcb_get_window_attributes_reply(x->c, xcb_get_window_attributes(x->c, panel), nullptr), &free);
        ASSERT_TRUE(attrs);
        EXPECT_TRUE(attrs->override_redirect) << "not managed: no frame, task bar entry or switcher entry";
        EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_VIEWABLE);

        // Empty input shape: the pointer passes through.
        std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&free)> shape(
            xcb_shape_get_rectangles_reply(x->c, xcb_shape_get_rectangles(x->c, panel, XCB_SHAPE_SK_INPUT), nullptr),
            &free);
        ASSERT_TRUE(shape);
        EXPECT_EQ(xcb_shape_get_rectangles_rectangles_length(shape.get()), 0);

        // Topmost, above the full-screen client.
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(x->c, xcb_query_tree(x->c, x->root), nullptr), &free);
        ASSERT_TRUE(tree);
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        xcb_window_t topMapped = 0;
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> a(
                xcb_get_window_attributes_reply(x->c, xcb_get_window_attributes(x->c, children[i]), nullptr), &free);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
                topMapped = children[i];
        }
        EXPECT_EQ(topMapped, panel);

        // The focus stayed with the other client.
        EXPECT_EQ(x->focus(), focusBefore);

        // A click in the middle of the panel reaches the client below.
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geo(
            xcb_get_geometry_reply(x->c, xcb_get_geometry(x->c, panel), nullptr), &free);
        ASSERT_TRUE(geo);
        const int cx = geo->x + geo->width / 2;
        const int cy = geo->y + geo->height / 2;
        xcb_test_fake_input(x->c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->root, cx, cy, 0);
        xcb_test_fake_input(x->c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x->c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x->c);
        const QByteArray press = client->waitForLine("press", 5000);
        EXPECT_EQ(press, QByteArray("press %1 %2").replace("%1", QByteArray::number(cx)).replace("%2", QByteArray::number(cy)));

        QTest::qWait(100);
        client->drain();
        EXPECT_FALSE(client->seen.contains("focus-out"));
        EXPECT_EQ(x->focus(), focusBefore);
    }

    XvfbServer xvfb;
    std::unique_ptr<ChildProcess> wm;
    std::unique_ptr<ChildProcess> client;
    std::unique_ptr<Connection> x;
    std::unique_ptr<ChildProcess> host;
};

} // namespace

TEST_F(OverlayX11, LivePanelFloatsAboveWithoutFocusAndLetsClicksThrough)
{
    checkPanel("streaming");
    host->send("hide");
}

TEST_F(OverlayX11, CopiedPanelFloatsAboveWithoutFocusAndLetsClicksThrough)
{
    checkPanel("copied");
}
