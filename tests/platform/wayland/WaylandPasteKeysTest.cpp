// The paste keys on real compositors started headless (tests/support/rig),
// with the rig's native Wayland text field (Qt on its Wayland platform):
// on sway the chord goes through our virtual keyboard and must arrive in the
// field, and the focused window's app id comes from the compositor's toplevel
// list; KWin offers ordinary clients no virtual keyboard, so the session
// takes another path there.
#include "HeadlessCompositor.h"
#include "IPasteChordPoster.h"
#include "KwinFakeInputPasteChordPoster.h"
#include "LinuxPasteChordPoster.h"
#include "TerminalPasteChords.h"
#include "VirtualKeyboardPasteChordPoster.h"
#include "WaylandConnection.h"
#include "WlrFocusedWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {

constexpr int kWaitMs = 20000; // a safety net only; every wait is for a condition

QByteArray clipboardCommand(const QByteArray &text)
{
    const QJsonObject entries{{QStringLiteral("text/plain"), QString::fromLatin1(text.toBase64())}};
    return "set-clipboard " + QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

class WaylandPasteKeysTest : public ::testing::Test {
protected:
    // Starts the compositor and our own connection to it; false (the test
    // skipped) when it does not come up here.
    bool startCompositor(HeadlessCompositor::Kind kind, HeadlessCompositor::Options options = {})
    {
        m_compositor = std::make_unique<HeadlessCompositor>(kind, std::move(options));
        QString whyNot;
        if (!m_compositor->start(&whyNot)) {
            m_whyNot = whyNot;
            return false;
        }
        m_socket = m_compositor->runtimeDir() + QLatin1Char('/') + m_compositor->waylandDisplay();
        m_connection = std::make_shared<WaylandConnection>(m_socket);
        return m_connection->isConnected();
    }

    std::unique_ptr<ChildProcess> field(const QString &appId)
    {
        QString whyNot;
        auto client = m_compositor->startTextField(&whyNot, {QStringLiteral("--app-id"), appId});
        EXPECT_TRUE(client) << whyNot.toStdString();
        return client;
    }

    std::unique_ptr<HeadlessCompositor> m_compositor;
    std::shared_ptr<WaylandConnection> m_connection;
    QString m_socket;
    QString m_whyNot;
};

// One paste chord, the key the field reports for it, and the clipboard text
// it pastes.
struct ChordCase {
    IPasteChordPoster::Chord chord;
    QByteArray key;
    QByteArray text;
};

// Puts each case's text on the clipboard through the field, sends its chord,
// and expects the field to report the key and hold every text so far.
template <std::size_t N>
void expectChordsArrive(IPasteChordPoster &poster, ChildProcess &client, const ChordCase (&cases)[N])
{
    QByteArray expected;
    for (const ChordCase &c : cases) {
        SCOPED_TRACE(c.key.constData());
        client.send(clipboardCommand(c.text));
        ASSERT_FALSE(client.waitForLine("clipboard-set", kWaitMs).isEmpty());
        EXPECT_EQ(poster.postPasteChord(c.chord), IPasteChordPoster::Result::posted);
        expected += c.text;
        EXPECT_EQ(client.waitForLine(c.key, kWaitMs), c.key);
        EXPECT_EQ(client.waitForLine("text:" + expected, kWaitMs), "text:" + expected);
    }
}

TEST_F(WaylandPasteKeysTest, VirtualKeyboardChordsArriveInNativeFieldOnSway)
{
    if (!startCompositor(HeadlessCompositor::Kind::sway))
        GTEST_SKIP() << m_whyNot.toStdString();
    VirtualKeyboardPasteChordPoster poster(m_connection);
    ASSERT_TRUE(poster.isAvailable());
    auto client = field(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(client);

    // Both chords a Qt field pastes on, several deliveries on the one keyboard.
    const ChordCase cases[] = {
        {IPasteChordPoster::Chord::controlV, "key:Ctrl+V", "from the virtual keyboard"},
        {IPasteChordPoster::Chord::shiftInsert, "key:Shift+Ins", " then Shift+Insert"},
        {IPasteChordPoster::Chord::controlV, "key:Ctrl+V", " and Ctrl+V again"},
    };
    expectChordsArrive(poster, *client, cases);
    // The third chord read as Ctrl+V alone: no modifier of an earlier chord
    // stayed down.
}

// KWin offers its fake input to a program its installed .desktop file names
// (X-KDE-Wayland-Interfaces, Exec an absolute path): here this test binary.
TEST_F(WaylandPasteKeysTest, KwinFakeInputChordsArriveInNativeFieldForAListedProgram)
{
    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("applications"))));
    QFile entry(data.filePath(QStringLiteral("applications/wispel-test.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=paste keys test\nExec=" + QCoreApplication::applicationFilePath().toUtf8()
                + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    entry.close();
    HeadlessCompositor::Options options;
    options.environment.insert(QStringLiteral("XDG_DATA_DIRS"), data.path() + QStringLiteral(":/usr/local/share:/usr/share"));
    if (!startCompositor(HeadlessCompositor::Kind::kwin, options))
        GTEST_SKIP() << m_whyNot.toStdString();
    ASSERT_TRUE(KwinFakeInputPasteChordPoster::isOffered(*m_connection));
    KwinFakeInputPasteChordPoster poster(m_connection);
    ASSERT_TRUE(poster.isAvailable());
    auto client = field(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(client);

    const ChordCase cases[] = {
        {IPasteChordPoster::Chord::controlV, "key:Ctrl+V", "through KWin"},
        {IPasteChordPoster::Chord::shiftInsert, "key:Shift+Ins", ", then Shift+Insert"},
    };
    expectChordsArrive(poster, *client, cases);
}

TEST_F(WaylandPasteKeysTest, FocusedAppIdPicksTheTerminalChordOnSway)
{
    if (!startCompositor(HeadlessCompositor::Kind::sway))
        GTEST_SKIP() << m_whyNot.toStdString();
    QTemporaryDir dir;
    WlrFocusedWindow focused(m_connection);
    TerminalPasteChords chords(dir.filePath(QStringLiteral("terminals.conf")));
    auto focusedIs = [&](const QString &appId) {
        return QTest::qWaitFor([&] { return focused.windowClass() == QStringList{appId}; }, kWaitMs);
    };

    auto editor = field(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(focusedIs(QStringLiteral("org.example.Editor"))) << focused.windowClass().join(',').toStdString();
    EXPECT_EQ(chords.chordFor(focused.windowClass()), IPasteChordPoster::Chord::controlV);

    // A second window takes the focus: its app id counts from then on.
    auto terminal = field(QStringLiteral("kitty"));
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(focusedIs(QStringLiteral("kitty"))) << focused.windowClass().join(',').toStdString();
    EXPECT_EQ(chords.chordFor(focused.windowClass()), IPasteChordPoster::Chord::controlShiftV);

    // Its window gone, the focus is back on the editor.
    terminal.reset();
    EXPECT_TRUE(focusedIs(QStringLiteral("org.example.Editor"))) << focused.windowClass().join(',').toStdString();
}

TEST_F(WaylandPasteKeysTest, SessionPathFollowsWhatTheCompositorOffers)
{
    struct Case {
        HeadlessCompositor::Kind kind;
        WaylandCompositor compositor;
        bool virtualKeyboard;
        bool focusedAppId;
    } cases[] = {
        {HeadlessCompositor::Kind::sway, WaylandCompositor::wlroots, true, true},
        // KWin and mutter offer ordinary clients no way to send keys (KWin
        // does to programs its .desktop files list, see above).
        {HeadlessCompositor::Kind::kwin, WaylandCompositor::kwin, false, false},
        {HeadlessCompositor::Kind::mutter, WaylandCompositor::mutter, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(HeadlessCompositor::name(c.kind).toStdString());
        if (!startCompositor(c.kind)) {
            std::cout << "skipped: " << m_whyNot.toStdString() << '\n';
            continue;
        }
        EXPECT_EQ(VirtualKeyboardPasteChordPoster::isOffered(*m_connection), c.virtualKeyboard);
        EXPECT_EQ(WlrFocusedWindow::isOffered(*m_connection), c.focusedAppId);

        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        const QByteArray x11 = qgetenv("DISPLAY");
        qputenv("WAYLAND_DISPLAY", m_socket.toUtf8());
        qunsetenv("DISPLAY");
        {
            LinuxPasteChordPoster poster;
            EXPECT_EQ(poster.compositor(), c.compositor);
            EXPECT_EQ(poster.deliveryPath() == DeliveryPath::virtualKeyboard, c.virtualKeyboard);
            EXPECT_EQ(poster.waylandFocusedWindow() != nullptr, c.focusedAppId);
            EXPECT_NE(poster.deliveryPath(), DeliveryPath::xtest);
        }
        if (display.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", display);
        if (!x11.isEmpty())
            qputenv("DISPLAY", x11);
        m_connection.reset();
        m_compositor.reset();
    }
}

} // namespace
