// The panels as real X11 windows, under a private Xvfb with a window manager:
// override-redirect, an empty input shape, on top of a full-screen client,
// that client keeping the keyboard focus and receiving the clicks; with and
// without a compositing manager, only the panels' cards cover the client.
#include "ChildProcess.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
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
    // The screen's pixel at (x, y) as drawn now (32-bit Z pixmap value).
    uint32_t pixel(int x, int y)
    {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
            xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), 1, 1, ~0u),
                                nullptr),
            &free);
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return 0xdeadbeef;
        uint32_t value = 0;
        memcpy(&value, xcb_get_image_data(image.get()), 4);
        return value & 0xffffff;
    }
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

    // Shows a panel and compares the screen around and on its cards with the
    // screen before: around them the client shows through, on them the card
    // is drawn. `cardPoints` gives points on the cards for the panel's rectangle.
    void checkCutToCards(const QByteArray &command, const std::function<QList<QPoint>(QRect)> &cardPoints,
                         bool compositor)
    {
        SCOPED_TRACE(command.constData());
        // The screen as the client alone draws it.
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> screen(
            xcb_get_geometry_reply(x->c, xcb_get_geometry(x->c, x->root), nullptr), &free);
        ASSERT_TRUE(screen);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> before(
            xcb_get_image_reply(x->c, xcb_get_image(x->c, XCB_IMAGE_FORMAT_Z_PIXMAP, x->root, 0, 0, screen->width,
                                                    screen->height, ~0u),
                                nullptr),
            &free);
        ASSERT_TRUE(before);
        ASSERT_EQ(xcb_get_image_data_length(before.get()), int(screen->width) * screen->height * 4);
        const auto clientAt = [&](QPoint p) {
            uint32_t value = 0;
            memcpy(&value, xcb_get_image_data(before.get()) + (std::size_t(p.y()) * screen->width + p.x()) * 4, 4);
            return value & 0xffffff;
        };

        host->send(command);
        const QByteArray shown = host->waitForLine("shown");
        ASSERT_FALSE(shown.isEmpty()) << "no panel: " << host->seen.join(' ').constData();
        const xcb_window_t panel = shown.split(' ').value(1).toULongLong();
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geo(
            xcb_get_geometry_reply(x->c, xcb_get_geometry(x->c, panel), nullptr), &free);
        ASSERT_TRUE(geo);
        const QRect rect(geo->x, geo->y, geo->width, geo->height);

        std::unique_ptr<xcb_shape_query_extents_reply_t, decltype(&free)> extents(
            xcb_shape_query_extents_reply(x->c, xcb_shape_query_extents(x->c, panel), nullptr), &free);
        ASSERT_TRUE(extents);
        EXPECT_EQ(bool(extents->bounding_shaped), !compositor) << "cut only where nothing composites";

        const QList<QPoint> around = {rect.topLeft() + QPoint(3, 3), rect.topRight() + QPoint(-3, 3),
                                      rect.bottomLeft() + QPoint(3, -3), rect.bottomRight() + QPoint(-3, -3)};
        for (const QPoint &p : around)
            EXPECT_EQ(x->pixel(p.x(), p.y()), clientAt(p)) << "around the card at " << p.x() << "," << p.y();
        for (const QPoint &p : cardPoints(rect)) {
            EXPECT_NE(x->pixel(p.x(), p.y()), clientAt(p)) << "on the card at " << p.x() << "," << p.y();
        }
    }

    XvfbServer xvfb;
    uint32_t clientPixel = 0;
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

class OverlayCards : public OverlayX11, public ::testing::WithParamInterface<bool> {};

// On a plain window manager nothing composites: a transparent pixel would
// show as black, so the panels are cut to their cards. With a compositing
// manager the transparency itself lets the client show through.
TEST_P(OverlayCards, OnlyTheCardsCoverTheClient)
{
    const bool compositor = GetParam();
    std::unique_ptr<ChildProcess> compositing;
    if (compositor) {
        if (QStandardPaths::findExecutable("xcompmgr").isEmpty())
            GTEST_SKIP() << "xcompmgr (a compositing manager) is not installed; scripts/setup installs it";
        // A new host, started once the compositing manager owns its selection.
        host.reset();
        compositing = std::make_unique<ChildProcess>("xcompmgr", QStringList{}, xvfb.display());
        const xcb_atom_t selection = [&] {
            std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> a(
                xcb_intern_atom_reply(x->c, xcb_intern_atom(x->c, 0, 13, "_NET_WM_CM_S0"), nullptr), &free);
            return a ? a->atom : xcb_atom_t(XCB_ATOM_NONE);
        }();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
                    xcb_get_selection_owner_reply(x->c, xcb_get_selection_owner(x->c, selection), nullptr), &free);
                return owner && owner->owner != XCB_WINDOW_NONE;
            },
            10000));
        host = std::make_unique<ChildProcess>(ChildProcess::sibling("overlay_panel_host"), QStringList{}, xvfb.display());
    }
    // The full-screen client, drawn (and composited) before any panel shows.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> screen(
        xcb_get_geometry_reply(x->c, xcb_get_geometry(x->c, x->root), nullptr), &free);
    ASSERT_TRUE(screen);
    const int cx = screen->width / 2, cy = screen->height / 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return x->pixel(cx, cy) == x->pixel(cx - 200, cy + 250) && x->pixel(cx, cy) != 0; }, 5000));
    clientPixel = x->pixel(cx, cy);

    // The live panel: the badge's centre (120 below its top) and the text box.
    checkCutToCards(
        "streaming", [](QRect r) { return QList<QPoint>{r.topLeft() + QPoint(220, 120), r.topLeft() + QPoint(220, 250)}; },
        compositor);
    host->send("hide");
    ASSERT_TRUE(QTest::qWaitFor([&] { return x->pixel(cx, cy) == clientPixel; }, 5000));
    // The "Copied!" panel: the middle of its card.
    checkCutToCards("copied", [](QRect r) { return QList<QPoint>{r.center()}; }, compositor);
}

INSTANTIATE_TEST_SUITE_P(Compositing, OverlayCards, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("WithCompositor") : std::string("WithoutCompositor");
                         });
