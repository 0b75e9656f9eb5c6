// GNOME (mutter 43) offers no data-control protocol: the clipboard is reached
// as an X11 client of its Xwayland (Qt's X11 clipboard, what QtClipboard
// uses). These tests measure that bridge with a native Wayland application
// on the other side (the rig's text field, given a keyboard through mutter's
// remote-desktop service, since a headless mutter has none): the X11 client
// has no focus and gets no input, as Wispel during a delivery.
#include "ChildProcess.h"
#include "ClipboardSamples.h"
#include "HeadlessCompositor.h"
#include "MutterRemoteDesktop.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using Contents = ClipboardSamples::Contents;

constexpr quint32 keyA = 30; // evdev

using ClipboardSamples::fromJsonLine;
using ClipboardSamples::toJson;

class XwaylandClipboardBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString whyNot;
        if (!compositor.start(&whyNot))
            GTEST_SKIP() << whyNot.toStdString();
        ASSERT_FALSE(compositor.xDisplay().isEmpty()) << "mutter started no Xwayland";
        field = compositor.startTextField(&whyNot);
        ASSERT_TRUE(field) << whyNot.toStdString();
        keyboard = std::make_unique<MutterRemoteDesktop>(compositor.busAddress());
        ASSERT_TRUE(keyboard->start(&whyNot)) << whyNot.toStdString();
        // A key of the user's: the field may take the clipboard after it.
        // The virtual keyboard joins the seat a moment after the session
        // starts; keys before that go nowhere.
        QByteArray typed;
        for (int attempt = 0; attempt < 20 && typed.isEmpty(); ++attempt) {
            ASSERT_TRUE(keyboard->tap(keyA));
            typed = field->waitForLine("text:", 1000);
        }
        ASSERT_FALSE(typed.isEmpty()) << field->seen.join(" | ").constData();

        // The X11 client: a clipboard owner and reader without a window.
        QProcessEnvironment x11 = compositor.clientEnvironment();
        x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        x11.remove(QStringLiteral("WAYLAND_DISPLAY"));
        peer = std::make_unique<ChildProcess>(x11, ChildProcess::sibling("clipboard_peer"),
                                              QStringList{QStringLiteral("--no-focus")});
        ASSERT_EQ(peer->waitForLine("ready"), QByteArray("ready"));
    }

    Contents fieldsClipboard()
    {
        field->send("clipboard");
        return fromJsonLine(field->waitForLine("clipboard "));
    }
    Contents x11Clipboard()
    {
        peer->send("dump");
        return fromJsonLine(peer->waitForLine("clipboard "));
    }
    void fieldCopies(const Contents &contents)
    {
        field->send("set-clipboard " + toJson(contents));
        ASSERT_FALSE(field->waitForLine("clipboard-set").isEmpty());
    }
    void x11Copies(const Contents &contents)
    {
        peer->send("set " + toJson(contents));
        ASSERT_EQ(peer->waitForLine("ok"), QByteArray("ok"));
    }

    static bool holdsAll(const Contents &seen, const Contents &expected)
    {
        return differences(seen, expected).isEmpty();
    }
    // The types whose bytes differ, with what was seen.
    static QStringList differences(const Contents &seen, const Contents &expected)
    {
        QStringList differ;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            if (seen.value(it.key()) != it.value())
                differ << it.key() + QStringLiteral("=") + QString::fromLatin1(seen.value(it.key()).left(40).toPercentEncoding());
        return differ;
    }

    HeadlessCompositor compositor{HeadlessCompositor::Kind::mutter};
    std::unique_ptr<ChildProcess> field;
    std::unique_ptr<MutterRemoteDesktop> keyboard;
    std::unique_ptr<ChildProcess> peer;
};

// The user's clipboard as a Wayland application offers it: the text under
// both of its usual types.
Contents usersClipboard()
{
    Contents contents = ClipboardSamples::usersClipboard();
    contents.insert(QStringLiteral("text/plain;charset=utf-8"), contents.value(QStringLiteral("text/plain")));
    return contents;
}

TEST_F(XwaylandClipboardBridgeTest, X11ClientReadsTheWaylandClipboardWithoutFocus)
{
    const Contents before = usersClipboard();
    fieldCopies(before);
    Contents seen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(seen = x11Clipboard(), before); }, 10000))
        << "the X11 client sees: " << QStringList(seen.keys()).join(QLatin1Char(' ')).toStdString();
}

TEST_F(XwaylandClipboardBridgeTest, X11ClientsWritesReachTheWaylandApplication)
{
    // The delivered text, then every format of the user's clipboard put back.
    x11Copies({{"text/plain", "dictated words"}});
    Contents seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (seen = fieldsClipboard()).value(QStringLiteral("text/plain")) == "dictated words"; }, 10000))
        << "the Wayland application sees: " << QStringList(seen.keys()).join(QLatin1Char(' ')).toStdString();

    // Every type comes back byte for byte but the legacy "text/plain": mutter
    // asks the X11 owner for it as STRING, which X11 defines as Latin-1, so
    // characters beyond Latin-1 arrive as '?'. Applications ask for
    // "text/plain;charset=utf-8" first (GTK, Qt), which is intact.
    Contents before = usersClipboard();
    x11Copies(before);
    const QByteArray latin1 = QString::fromUtf8(before.take(QStringLiteral("text/plain"))).toLatin1();
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(seen = fieldsClipboard(), before); }, 10000))
        << "the Wayland application sees other bytes for: " << differences(seen, before).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(seen.value(QStringLiteral("text/plain")), latin1);
}

TEST_F(XwaylandClipboardBridgeTest, X11ClientSeesANewerCopyInAWaylandApplication)
{
    x11Copies({{"text/plain", "dictated words"}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fieldsClipboard().value(QStringLiteral("text/plain")) == "dictated words"; }, 10000));
    ASSERT_TRUE(keyboard->tap(keyA));
    ASSERT_FALSE(field->waitForLine("text:").isEmpty());
    fieldCopies({{"text/plain", "newer copy"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11Clipboard().value(QStringLiteral("text/plain")) == "newer copy"; }, 10000));
}

// Why Wispel runs as an X11 client there: a native Wayland client that has
// had the user's input but no longer has the focus (as Wispel's own windows
// during a delivery) cannot set the clipboard; mutter ignores its request.
TEST_F(XwaylandClipboardBridgeTest, WaylandClientWithoutFocusCannotSetTheClipboard)
{
    x11Copies({{"text/plain", "the user's copy"}});
    QString whyNot;
    std::unique_ptr<ChildProcess> other = compositor.startTextField(&whyNot, {QStringLiteral("--app-id"), QStringLiteral("other")});
    ASSERT_TRUE(other) << whyNot.toStdString();
    ASSERT_FALSE(field->waitForLine("unfocus").isEmpty()) << "the first field kept the focus";

    fieldCopies({{"text/plain", "written without focus"}});
    // The field that has the focus, and the X11 side, keep seeing the user's
    // copy (a focused copy shows within moments, see the test above).
    auto othersClipboard = [&] {
        other->send("clipboard");
        return fromJsonLine(other->waitForLine("clipboard ")).value(QStringLiteral("text/plain"));
    };
    EXPECT_FALSE(QTest::qWaitFor([&] { return othersClipboard() != "the user's copy"; }, 3000)) << othersClipboard().constData();
    EXPECT_EQ(x11Clipboard().value(QStringLiteral("text/plain")), "the user's copy");
}

} // namespace
