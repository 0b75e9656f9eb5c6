// The README's sway bindings in a real sway (headless): holding Right Super
// runs `wispel --start`, releasing it `wispel --stop`, and the running
// application makes exactly one dictation of the hold.
//
// sway refuses to run as root, so it runs in a user namespace of its own.
// Processes in there cannot authenticate to a bus of the real root user, so
// the `wispel` that sway finds on its PATH is a two-line script that hands
// its arguments to this test, which runs the real `wispel` with them.
#include "TinyModelSessionTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kPhrase = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");


// The sway lines of the README's "Wayland" section.
QStringList readmeSwayLines()
{
    QFile readme(QStringLiteral(WISPEL_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : readme.readAll().split('\n')) {
        if (line.startsWith("bindsym "))
            lines << QString::fromUtf8(line);
    }
    return lines;
}

class SwayBindingEndToEnd : public TinyModelSessionTest {
protected:
    void SetUp() override
    {
        startSession({QStringLiteral("sway"), QStringLiteral("wtype"), QStringLiteral("unshare")});
        if (stopped())
            return;
        m_bindings = readmeSwayLines();
        ASSERT_EQ(m_bindings.size(), 2) << "the README's sway lines were not found";
        ASSERT_TRUE(m_dir.isValid());
        if (!startSway())
            GTEST_SKIP() << "sway did not start here: " << m_swayLog.constData();
    }

    void TearDown() override
    {
        if (m_keyboard) {
            m_keyboard->closeWriteChannel();
            stopProcess(*m_keyboard);
        }
        if (m_sway)
            stopProcess(*m_sway);
    }

    bool startSway()
    {
        const QDir dir(m_dir.path());
        dir.mkpath(QStringLiteral("bin"));
        dir.mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_commands = dir.filePath(QStringLiteral("commands"));
        QFile relay(dir.filePath(QStringLiteral("bin/wispel")));
        if (!relay.open(QIODevice::WriteOnly))
            return false;
        relay.write("#!/bin/sh\necho \"$*\" >> '" + m_commands.toUtf8() + "'\n");
        relay.close();
        relay.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile config(dir.filePath(QStringLiteral("config")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(m_bindings.join('\n').toUtf8() + '\n');
        config.close();

        m_runtime = dir.filePath(QStringLiteral("runtime"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + QLatin1Char(':')
                                               + qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_sway = std::make_unique<QProcess>();
        m_sway->setProcessEnvironment(env);
        m_sway->setProcessChannelMode(QProcess::MergedChannels);
        m_sway->start(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("sway"),
                                                  QStringLiteral("-c"), config.fileName()});
        const bool up = QTest::qWaitFor(
            [&] { return !waylandSocket().isEmpty() || m_sway->state() == QProcess::NotRunning; }, 20000)
            && !waylandSocket().isEmpty();
        m_swayLog = m_sway->readAll().right(2000);
        return up;
    }

    QString waylandSocket() const
    {
        const QStringList sockets = QDir(m_runtime).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString &name : sockets) {
            if (!name.endsWith(QStringLiteral(".lock")))
                return name;
        }
        return {};
    }

    // Runs the real command line for every command sway ran since the last call.
    void relayCommands()
    {
        QFile file(m_commands);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = m_relayed; i < lines.size() - 1; ++i) {
            const DesktopSession::Command run
                = m_session.runCommand(DesktopSession::applicationBinary(), QString::fromUtf8(lines[i]).split(QLatin1Char(' ')));
            m_ran << QString::fromUtf8(lines[i]) + QStringLiteral(" -> ") + QString::number(run.exitCode);
        }
        m_relayed = std::max(m_relayed, int(lines.size()) - 1);
    }

    QTemporaryDir m_dir;
    QStringList m_bindings;
    QString m_runtime;
    QString m_commands;
    std::unique_ptr<QProcess> m_sway;
    std::unique_ptr<QProcess> m_keyboard;
    QByteArray m_swayLog;
    int m_relayed = 0;
    QStringList m_ran;
};

TEST_F(SwayBindingEndToEnd, HoldingRightSuperMakesExactlyOneDictation)
{
    ASSERT_TRUE(m_session.startApp(DesktopSession::applicationBinary()));
    ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model loaded successfully", 300000))
        << m_session.app->seen.join('\n').constData();
    ASSERT_TRUE(m_session.startField(ChildProcess::sibling("e2e_text_field")));

    // A virtual keyboard on sway holds Right Super until its input closes.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket());
    m_keyboard = std::make_unique<QProcess>();
    m_keyboard->setProcessEnvironment(env);
    m_keyboard->start(QStringLiteral("wtype"),
                      {QStringLiteral("-P"), QStringLiteral("Super_R"), QStringLiteral("-"), QStringLiteral("-p"),
                       QStringLiteral("Super_R")});
    ASSERT_TRUE(m_keyboard->waitForStarted(10000));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            relayCommands();
            return !m_session.recordings().isEmpty();
        },
        20000))
        << "pressing Right Super started no recording; sway ran: " << m_ran.join(", ").toStdString();
    EXPECT_EQ(m_ran, QStringList{QStringLiteral("--start -> 0")});
    QTest::qWait(300);
    m_session.pulse.play(kPhrase);
    QTest::qWait(300);

    m_keyboard->closeWriteChannel(); // Right Super goes up
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            relayCommands();
            return m_ran.size() >= 2;
        },
        20000))
        << "releasing Right Super ran nothing";
    const QByteArray text = m_session.nextFieldText(120000);
    EXPECT_TRUE(text.toLower().contains("front")) << text.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_keyboard->state() == QProcess::NotRunning; }, 10000));

    relayCommands();
    EXPECT_EQ(m_ran, (QStringList{QStringLiteral("--start -> 0"), QStringLiteral("--stop -> 0")}));
    EXPECT_EQ(m_session.appLineCount("[Talvio] Key DOWN detected!"), 1);
    EXPECT_EQ(m_session.appLineCount("[Talvio] Key UP detected!"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.recordings().isEmpty(); }, 5000));
    EXPECT_TRUE(m_session.nextFieldText(2000).isEmpty()) << "a second text arrived";
}

} // namespace
