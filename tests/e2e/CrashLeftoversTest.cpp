// The application killed mid-dictation, while the key is held and while the
// recording is being transcribed, and started again: the new run clears the
// recording left behind, says so in one line, and is the one instance (its
// lock and socket taken over: a later start reaches it).
#include "TinyModelSessionTest.h"
#include "XTestKeys.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

const QString kPhrase = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");
const QByteArray kRemovedLine = "[TalvioApp] Removed 1 recording left by an earlier run";
const QByteArray kLoadedLine = "[Talvio] Model loaded successfully";

class CrashLeftovers : public TinyModelSessionTest {
protected:
    void SetUp() override
    {
        startSession();
    }

    static QString binary()
    {
        const QString overridden = qEnvironmentVariable("WISPEL_BINARY");
        return overridden.isEmpty() ? ChildProcess::sibling("wispel") : overridden;
    }

    // Starts the application and waits until its model is loaded.
    void startApp()
    {
        ASSERT_TRUE(m_session.startApp(binary()));
        ASSERT_TRUE(m_session.waitForAppLine(kLoadedLine, 300000)) << m_session.app->seen.join('\n').constData();
    }

    void killApp()
    {
        m_session.app->process.kill(); // SIGKILL: nothing of the application runs afterwards
        ASSERT_TRUE(m_session.app->process.waitForFinished(10000));
        EXPECT_EQ(m_session.app->process.exitStatus(), QProcess::CrashExit);
    }

    QString recordingPath(const QString &name) { return m_session.path(QStringLiteral("runtime/wispel")) + '/' + name; }

    // The recorder has stopped with the file: its header holds the size of
    // the samples (0 while the recording runs).
    bool recordingFinished(const QString &name)
    {
        QFile file(recordingPath(name));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray header = file.read(44);
        if (header.size() < 44)
            return false;
        const auto *size = reinterpret_cast<const uchar *>(header.constData() + 40);
        return (size[0] | size[1] << 8 | size[2] << 16 | quint32(size[3]) << 24) > 0;
    }

    // The next start clears the leftover, says so once, and is the one
    // instance: a later start hands over to it and its settings window opens.
    void expectCleanRestart()
    {
        ASSERT_EQ(m_session.recordings().size(), 1) << "the killed run left its recording";
        startApp();
        EXPECT_TRUE(m_session.appSaid(kRemovedLine)) << m_session.app->seen.join('\n').constData();
        EXPECT_EQ(m_session.app->seen.count(kRemovedLine), 1);
        EXPECT_TRUE(m_session.recordings().isEmpty()) << m_session.recordings().join(' ').toStdString();

        std::unique_ptr<ChildProcess> second = m_session.launch(binary());
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->process.waitForFinished(30000));
        EXPECT_EQ(second->process.exitCode(), 0);
        EXPECT_EQ(second->waitForLine("[TalvioApp]"),
                  QByteArray("[TalvioApp] Wispel is already running; its settings window opens instead"));
        EXPECT_FALSE(second->seen.contains(kRemovedLine));
        EXPECT_TRUE(QTest::qWaitFor([&] { return XvfbServer::hasViewableWindow(m_session.x.display(), "Wispel Settings"); }, 20000))
            << "the restarted instance did not answer on its socket";
        EXPECT_EQ(m_session.app->process.state(), QProcess::Running);
    }

};

TEST_F(CrashLeftovers, KilledWhileRecording)
{
    startApp();
    XTestKeys keys(m_session.x.display());
    ASSERT_TRUE(keys.isConnected());
    keys.press(DesktopSession::rightSuper);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_session.recordings().isEmpty(); }, 30000)) << "no recording started";
    ASSERT_FALSE(recordingFinished(m_session.recordings().first()));
    killApp();
    keys.release(DesktopSession::rightSuper);

    expectCleanRestart();
}

TEST_F(CrashLeftovers, KilledWhileTranscribing)
{
    startApp();
    ASSERT_TRUE(m_session.startField(ChildProcess::sibling("e2e_text_field")));
    // The run is frozen once its recorder has stopped and before the
    // recording is removed, which happens when the transcription is over; on
    // a machine quick enough to finish first, the dictation is tried again.
    bool frozenWhileTranscribing = false;
    for (int attempt = 0; attempt < 3 && !frozenWhileTranscribing; ++attempt) {
        ASSERT_TRUE(m_session.dictate(kPhrase)) << "no recording started";
        QString name;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList now = m_session.recordings();
                name = now.value(0);
                return now.isEmpty() || recordingFinished(name);
            },
            30000);
        const pid_t pid = pid_t(m_session.appPid());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        frozenWhileTranscribing = !name.isEmpty() && QFile::exists(recordingPath(name)) && recordingFinished(name);
        if (!frozenWhileTranscribing) {
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            (void)m_session.nextFieldText(120000);
            m_session.clearField();
        }
    }
    ASSERT_TRUE(frozenWhileTranscribing);
    killApp();
    EXPECT_TRUE(m_session.nextFieldText(500).isEmpty()) << "the text arrived before the kill";

    expectCleanRestart();
}

} // namespace
