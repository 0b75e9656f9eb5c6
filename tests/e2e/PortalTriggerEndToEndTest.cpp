// The real application in a Wayland session without readable keyboard
// devices: it takes its push-to-talk trigger from the desktop's global
// shortcuts portal (a stand-in on the session's private bus). Each hold of
// the shortcut (Activated, then Deactivated) makes exactly one dictation, and
// a session the desktop closes mid-hold ends the recording instead of leaving
// it running.
//
// The session counts as Wayland by its variables alone (a compositor name
// and the session type), while Qt keeps running on the private X server.
// Without a virtual keyboard device the text is left on the clipboard.
#include "TinyModelSessionTest.h"
#include "FakeDesktopPortal.h"

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kPhrase = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");
const QByteArray kKeyDown = "[Talvio] Key DOWN detected!";
const QByteArray kKeyUp = "[Talvio] Key UP detected!";
const QByteArray kMarker = "clipboard-before-the-hold";

class PortalTriggerEndToEnd : public TinyModelSessionTest {
protected:
    void SetUp() override
    {
        if (QFile::exists(QStringLiteral("/dev/input")))
            GTEST_SKIP() << "keyboard devices exist here: the application would read them instead of the portal";
        startSession();
        if (stopped())
            return;
        ASSERT_TRUE(m_portal.start(QString::fromLatin1(m_session.bus.address())));

        m_session.appEnvironment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wispel-test-no-compositor"));
        m_session.appEnvironment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        m_session.appEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ASSERT_TRUE(m_session.startApp(DesktopSession::applicationBinary()));
        ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model loaded successfully", 300000))
            << m_session.app->seen.join('\n').constData();
        ASSERT_TRUE(m_session.waitForAppLine(
            "[GlobalShortcutsPortal] Started monitoring (desktop shortcut: Ctrl+Alt+Space)", 30000))
            << m_session.app->seen.join('\n').constData();
        ASSERT_TRUE(m_session.startField(ChildProcess::sibling("e2e_text_field")))
            << "the text field never got the focus";
    }

    int notificationCount()
    {
        const auto shown = m_session.notifications.history();
        return int(std::count_if(shown.begin(), shown.end(), [](const NotificationDaemon::Notification &n) {
            return n.summary == QStringLiteral("Wispel");
        }));
    }

    // Waits until the clipboard holds something other than the marker.
    QByteArray newClipboard(int ms)
    {
        QByteArray copied;
        (void)QTest::qWaitFor(
            [&] {
                copied = m_session.clipboard();
                return copied != kMarker && !copied.isEmpty();
            },
            ms);
        return copied == kMarker ? QByteArray() : copied;
    }

    // Presses the desktop's shortcut and speaks once the recording runs.
    bool pressAndSpeak()
    {
        if (!m_session.setClipboard(kMarker))
            return false;
        m_portal.sendActivated();
        if (!QTest::qWaitFor([&] { return !m_session.recordings().isEmpty(); }, 15000))
            return false;
        QTest::qWait(300); // speech at the very start of a recording is lost by the null sink
        m_session.pulse.play(kPhrase);
        QTest::qWait(300);
        return true;
    }

    // After a hold ended: its text, once it reached the clipboard, and no
    // recording left behind.
    QByteArray dictationResult()
    {
        const QByteArray copied = newClipboard(120000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.recordings().isEmpty(); }, 10000))
            << m_session.recordings().join(' ').toStdString();
        return copied;
    }

    FakeDesktopPortal m_portal{FakeDesktopPortal::Options{}};
};

TEST_F(PortalTriggerEndToEnd, EachHoldOfTheDesktopShortcutMakesOneDictation)
{
    EXPECT_TRUE(m_session.appSaid("[Talvio] Trigger: desktop global shortcut (portal)"))
        << m_session.app->seen.join('\n').constData();
    EXPECT_TRUE(m_session.appSaid("[GlobalShortcutsPortal] Registered as app.wispel.Wispel"));
    // No virtual keyboard to paste with here: the text stays on the clipboard.
    EXPECT_TRUE(m_session.appSaid("[Talvio] Running in clipboard-only mode (no accessibility)"));
    EXPECT_EQ(m_portal.registeredAppId(), QStringLiteral("app.wispel.Wispel"));
    const QStringList calls = m_portal.calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("GlobalShortcuts.CreateSession"))) << calls.join(' ').toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("GlobalShortcuts.BindShortcuts"))) << calls.join(' ').toStdString();
    EXPECT_FALSE(m_portal.sessionPath().isEmpty());
    EXPECT_EQ(m_portal.boundProperties().value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+ALT+space"));

    ASSERT_TRUE(pressAndSpeak()) << "no recording started";
    m_portal.sendDeactivated();
    const QByteArray first = dictationResult();
    EXPECT_TRUE(first.toLower().contains("front")) << first.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notificationCount() == 1; }, 10000)) << notificationCount();
    EXPECT_TRUE(m_session.nextFieldText(500).isEmpty()) << "typed into the field without a virtual keyboard";

    ASSERT_TRUE(pressAndSpeak()) << "no second recording started";
    m_portal.sendDeactivated();
    const QByteArray second = dictationResult();
    EXPECT_TRUE(second.toLower().contains("center")) << second.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notificationCount() == 2; }, 10000)) << notificationCount();

    EXPECT_EQ(m_session.appLineCount(kKeyDown), 2);
    EXPECT_EQ(m_session.appLineCount(kKeyUp), 2);
    EXPECT_EQ(m_session.appLineCount("[GlobalShortcutsPortal] Shortcut DOWN"), 2);
    // Nothing more arrives: each hold made one dictation.
    EXPECT_FALSE(QTest::qWaitFor([&] { return notificationCount() > 2; }, 2000)) << notificationCount();
    EXPECT_EQ(m_session.runCommand(DesktopSession::applicationBinary(), {QStringLiteral("--status")}).out, "idle");
}

TEST_F(PortalTriggerEndToEnd, ASessionClosedByTheDesktopMidHoldEndsTheRecording)
{
    ASSERT_TRUE(pressAndSpeak()) << "no recording started";
    m_portal.closeSession();
    ASSERT_TRUE(m_session.waitForAppLine("[GlobalShortcutsPortal] Session closed by the desktop", 10000))
        << m_session.app->seen.join('\n').constData();

    // The held shortcut counts as released: its speech becomes one dictation.
    const QByteArray copied = dictationResult();
    EXPECT_TRUE(copied.toLower().contains("front")) << copied.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notificationCount() == 1; }, 10000)) << notificationCount();
    EXPECT_EQ(m_session.appLineCount(kKeyDown), 1);
    EXPECT_EQ(m_session.appLineCount(kKeyUp), 1);
    EXPECT_EQ(m_session.runCommand(DesktopSession::applicationBinary(), {QStringLiteral("--status")}).out, "idle");

    // Signals for the closed session no longer reach the controller.
    m_portal.sendActivated();
    EXPECT_FALSE(QTest::qWaitFor([&] { return !m_session.recordings().isEmpty(); }, 2000))
        << "a recording started from a closed session";
    EXPECT_EQ(m_session.appLineCount(kKeyDown), 1);
}

} // namespace
