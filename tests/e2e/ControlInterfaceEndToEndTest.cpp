// The control interface and the `wispel` command line against the real
// application in the private desktop: each start/stop or toggle pair makes
// exactly one dictation, --status follows it, a start while the previous
// dictation is transcribed is refused as a key press is, and callers of
// another user or on another bus cannot reach it.
#include "TinyModelSessionTest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kPhrase = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");
const QByteArray kKeyDown = "[Talvio] Key DOWN detected!";
const QByteArray kKeyUp = "[Talvio] Key UP detected!";


class ControlInterfaceEndToEnd : public TinyModelSessionTest {
protected:
    void SetUp() override
    {
        // Other users may connect to this bus, so that the service's own
        // check is what keeps them out.
        m_session.bus.setOpenToAllUsers(true);
        startSession();
    }

    void startApp()
    {
        ASSERT_TRUE(m_session.startApp(DesktopSession::applicationBinary()));
        ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model loaded successfully", 300000))
            << m_session.app->seen.join('\n').constData();
        ASSERT_TRUE(m_session.startField(ChildProcess::sibling("e2e_text_field")))
            << "the text field never got the focus";
    }

    DesktopSession::Command wispel(const QStringList &args, const QString &user = {})
    {
        return m_session.runCommand(DesktopSession::applicationBinary(), args, {}, user);
    }

    QByteArray status() { return wispel({QStringLiteral("--status")}).out; }

    bool waitForStatus(const QByteArray &state, int ms)
    {
        return QTest::qWaitFor([&] { return status() == state; }, ms);
    }

    // Starts a dictation with `start`, speaks once the recording runs, ends
    // it with `stop`; returns the text typed into the field.
    QByteArray dictate(const QString &start, const QString &stop)
    {
        const DesktopSession::Command started = wispel({start});
        EXPECT_EQ(started.exitCode, 0) << started.err.constData();
        if (!QTest::qWaitFor([&] { return !m_session.recordings().isEmpty(); }, 15000)) {
            ADD_FAILURE() << "no recording started";
            return {};
        }
        EXPECT_EQ(status(), "recording");
        QTest::qWait(300); // speech at the very start of a recording is lost by the null sink
        m_session.pulse.play(kPhrase);
        QTest::qWait(300);
        const DesktopSession::Command stopped = wispel({stop});
        EXPECT_EQ(stopped.exitCode, 0) << stopped.err.constData();
        return m_session.nextFieldText(120000);
    }

};

TEST_F(ControlInterfaceEndToEnd, StartStopAndToggleEachMakeOneDictationAndStatusFollows)
{
    const DesktopSession::Command none = wispel({QStringLiteral("--status")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains("not running")) << none.err.constData();

    startApp();
    EXPECT_TRUE(m_session.appSaid("[ControlInterface] Listening as app.wispel.Wispel on the session bus"));
    EXPECT_TRUE(m_session.appSaid("[Talvio] Trigger: X11 key monitors (Right Super)"));
    EXPECT_EQ(status(), "idle");

    const QByteArray first = dictate(QStringLiteral("--start"), QStringLiteral("--stop"));
    EXPECT_TRUE(first.toLower().contains("front")) << first.constData();
    EXPECT_TRUE(waitForStatus("idle", 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.recordings().isEmpty(); }, 5000));

    m_session.clearField();
    const QByteArray second = dictate(QStringLiteral("--toggle"), QStringLiteral("--toggle"));
    EXPECT_TRUE(second.toLower().contains("center")) << second.constData();
    EXPECT_TRUE(waitForStatus("idle", 10000));
    EXPECT_EQ(m_session.appLineCount(kKeyDown), 2);
    EXPECT_EQ(m_session.appLineCount(kKeyUp), 2);

    // A stop with nothing recorded ends nothing.
    EXPECT_EQ(wispel({QStringLiteral("--stop")}).exitCode, 0);
    EXPECT_TRUE(m_session.nextFieldText(2000).isEmpty()) << "a text arrived without a dictation";
    EXPECT_TRUE(m_session.recordings().isEmpty());
    EXPECT_EQ(status(), "idle");
}

TEST_F(ControlInterfaceEndToEnd, AStartWhileTranscribingIsRefusedAsAKeyPressIs)
{
    startApp();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(m_session.bus.address()),
                                                        QStringLiteral("control-e2e"));
    ASSERT_TRUE(bus.isConnected());
    auto stateNow = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("app.wispel.Wispel"), QStringLiteral("/app/wispel/Wispel"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("app.wispel.Wispel.Control") << QStringLiteral("State");
        const QDBusMessage reply = bus.call(get);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    };

    ASSERT_EQ(wispel({QStringLiteral("--start")}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_session.recordings().isEmpty(); }, 15000));
    QTest::qWait(300);
    m_session.pulse.play(kPhrase);
    QTest::qWait(300);
    ASSERT_EQ(wispel({QStringLiteral("--stop")}).exitCode, 0);

    // Between the release and the text: the speech model is at work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateNow() == QStringLiteral("transcribing"); }, 30000));
    const QDBusMessage refused = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("app.wispel.Wispel"), QStringLiteral("/app/wispel/Wispel"),
        QStringLiteral("app.wispel.Wispel.Control"), QStringLiteral("Start")));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QStringLiteral("app.wispel.Wispel.Error.Busy"));

    const QByteArray text = m_session.nextFieldText(120000);
    EXPECT_TRUE(text.toLower().contains("front")) << text.constData();
    // The refused press printed the key's line and started nothing.
    EXPECT_EQ(m_session.appLineCount(kKeyDown), 2);
    EXPECT_TRUE(waitForStatus("idle", 10000));
    EXPECT_TRUE(m_session.recordings().isEmpty());
    EXPECT_TRUE(m_session.nextFieldText(2000).isEmpty()) << "a second text arrived";
    QDBusConnection::disconnectFromBus(QStringLiteral("control-e2e"));
}

TEST_F(ControlInterfaceEndToEnd, OtherUsersAndOtherBusesCannotReachIt)
{
    startApp();

    // Another user on the same bus: the bus lets it in, Wispel does not.
    for (const char *command : {"--start", "--toggle", "--stop"}) {
        const DesktopSession::Command foreign = wispel({QString::fromLatin1(command)}, QStringLiteral("nobody"));
        EXPECT_EQ(foreign.exitCode, 2) << command << ": " << foreign.err.constData();
        EXPECT_TRUE(foreign.err.contains("own user")) << foreign.err.constData();
    }
    EXPECT_TRUE(m_session.waitForAppLine("[ControlInterface] Refused a call from uid 65534", 10000))
        << m_session.app->seen.join('\n').constData();

    // Another bus: no Wispel there.
    DbusSession other;
    ASSERT_TRUE(other.start());
    for (const char *command : {"--start", "--status"}) {
        const DesktopSession::Command elsewhere
            = m_session.runCommand(DesktopSession::applicationBinary(), {QString::fromLatin1(command)}, other.address());
        EXPECT_EQ(elsewhere.exitCode, 1) << command;
        EXPECT_TRUE(elsewhere.err.contains("not running")) << elsewhere.err.constData();
    }

    EXPECT_EQ(m_session.appLineCount(kKeyDown), 0);
    EXPECT_TRUE(m_session.recordings().isEmpty());
    EXPECT_EQ(status(), "idle");
}

} // namespace
