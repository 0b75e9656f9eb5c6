// One dictation from key to text with the real application and real parts:
// a private X server with a window manager, a session bus with a notification
// daemon, a sound server whose virtual microphone the test speaks into, and a
// loopback model server holding the real tiny.en model.
#include "TinyModelSessionTest.h"
#include "X11ExtensionHider.h"
#include "XTestKeys.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kPhrase = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");
const QByteArray kClipboardBefore = "clipboard-before-dictation";

class DictationEndToEnd : public TinyModelSessionTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kPhrase));
        startSession();
    }

    void startApp(const QByteArray &display = {})
    {
        launchApp(display);
        ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model loaded successfully", 300000))
            << m_session.app->seen.join('\n').constData();
        startField();
    }
    // The application alone, whatever its model does.
    void launchApp(const QByteArray &display = {})
    {
        const QString binary = qEnvironmentVariable("WISPEL_BINARY");
        ASSERT_TRUE(m_session.startApp(binary.isEmpty() ? ChildProcess::sibling("wispel") : binary, display));
    }
    void startField()
    {
        ASSERT_TRUE(m_session.startField(ChildProcess::sibling("e2e_text_field")))
            << "the text field never got the focus";
        ASSERT_TRUE(m_session.setClipboard(kClipboardBefore));
    }
    // A line of the application that starts with `prefix`, within `ms`.
    bool waitForAppLineStartingWith(const QByteArray &prefix, int ms)
    {
        return QTest::qWaitFor(
            [&] {
                m_session.app->drain();
                return std::any_of(m_session.app->seen.begin(), m_session.app->seen.end(),
                                   [&](const QByteArray &line) { return line.startsWith(prefix); });
            },
            ms);
    }
    bool notified(const QString &bodyPart)
    {
        return QTest::qWaitFor(
            [&] {
                const auto shown = m_session.notifications.history();
                return std::any_of(shown.begin(), shown.end(), [&](const NotificationDaemon::Notification &n) {
                    return n.summary == QStringLiteral("Wispel") && n.body.contains(bodyPart);
                });
            },
            10000);
    }
    // Waits until the clipboard holds something new and answers it.
    QByteArray newClipboard(int ms)
    {
        QByteArray copied;
        (void)QTest::qWaitFor(
            [&] {
                copied = m_session.clipboard();
                return copied != kClipboardBefore && !copied.isEmpty();
            },
            ms);
        return copied == kClipboardBefore ? QByteArray() : copied;
    }

    X11ExtensionHider m_noXTest; // outlives the application using it
};

TEST_F(DictationEndToEnd, FirstStartDownloadsThenADictationLandsInTheFocusedField)
{
    startApp();
    EXPECT_FALSE(m_hub->gets(m_hub->storagePath(QStringLiteral("model.bin"))).isEmpty()) << "the model was not downloaded";
    EXPECT_TRUE(m_session.appSaid("[Talvio] Accessibility already granted, upgrading to CGEvent tap..."));

    ASSERT_TRUE(m_session.dictate(kPhrase)) << "no recording started";
    const QByteArray typed = m_session.nextFieldText(120000);
    ASSERT_FALSE(typed.isEmpty()) << "no text arrived in the field";
    EXPECT_TRUE(typed.toLower().contains("front")) << typed.constData();
    EXPECT_TRUE(typed.toLower().contains("center")) << typed.constData();
    // The clipboard is put back a moment after the paste.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.clipboard() == kClipboardBefore; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.recordings().isEmpty(); }, 5000))
        << m_session.recordings().join(' ').toStdString();

    // A press while the transcription runs starts nothing, and a release with
    // no press before it ends nothing: the field gets exactly one more text.
    m_session.clearField();
    ASSERT_TRUE(m_session.dictate(kPhrase));
    XTestKeys keys(m_session.x.display());
    keys.press(DesktopSession::rightSuper);
    QTest::qWait(200);
    keys.release(DesktopSession::rightSuper);
    const QByteArray second = m_session.nextFieldText(120000);
    EXPECT_TRUE(second.toLower().contains("front")) << second.constData();
    keys.release(DesktopSession::rightSuper);
    EXPECT_TRUE(m_session.nextFieldText(4000).isEmpty()) << "a second text arrived";
    EXPECT_TRUE(m_session.recordings().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.clipboard() == kClipboardBefore; }, 5000));
}

TEST_F(DictationEndToEnd, WithoutThePasteFacilityTheTextStaysOnTheClipboard)
{
    // The application's display lacks XTEST: it cannot type into others.
    ASSERT_TRUE(m_noXTest.start(m_session.x.display(), {"XTEST"}));
    startApp(m_noXTest.display());
    EXPECT_TRUE(m_session.appSaid("[Talvio] Running in clipboard-only mode (no accessibility)"));

    ASSERT_TRUE(m_session.dictate(kPhrase)) << "no recording started";
    QByteArray copied;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            copied = m_session.clipboard();
            return copied != kClipboardBefore && !copied.isEmpty();
        },
        120000))
        << "the text never reached the clipboard";
    EXPECT_TRUE(copied.toLower().contains("front")) << copied.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return XvfbServer::hasViewableWindow(m_session.x.display(), "Wispel copied"); }, 5000))
        << "no \"Copied!\" panel";
    EXPECT_TRUE(m_session.nextFieldText(500).isEmpty()) << "typed into the field";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto shown = m_session.notifications.history();
            return std::any_of(shown.begin(), shown.end(), [](const NotificationDaemon::Notification &n) {
                return n.summary == QStringLiteral("Wispel");
            });
        },
        5000))
        << "no notification";
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.recordings().isEmpty(); }, 5000));
}

TEST_F(DictationEndToEnd, SpeechWhileTheModelDownloadsIsKeptAndLandsOnTheClipboard)
{
    // The mirror holds the weights part of the way in: the first start is
    // still downloading when the user speaks.
    m_hub->storageAnswer = [](Response &r) { r.stallAfter = 256 * 1024; };
    launchApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_hub->server.stalledCount() == 1; }, 120000)) << "the download never began";
    startField();

    ASSERT_TRUE(m_session.dictate(kPhrase)) << "no recording started";
    ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model not ready yet, recording kept until it is loaded", 30000))
        << m_session.app->seen.join('\n').constData();
    EXPECT_EQ(m_session.recordings().size(), 1) << "the recording is kept";
    EXPECT_FALSE(m_session.appSaid("[Talvio] Transcription failed: modelNotLoaded"));

    // The download finishes: the kept speech is transcribed and left on the
    // clipboard (the focus may have moved meanwhile), with the panel and the
    // notification.
    m_hub->storageAnswer = nullptr;
    m_hub->server.releaseStalled();
    ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model loaded successfully", 300000));
    const QByteArray copied = newClipboard(120000);
    ASSERT_FALSE(copied.isEmpty()) << "the kept speech never reached the clipboard";
    EXPECT_TRUE(copied.toLower().contains("front")) << copied.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return XvfbServer::hasViewableWindow(m_session.x.display(), "Wispel copied"); }, 5000))
        << "no \"Copied!\" panel";
    EXPECT_TRUE(notified(QStringLiteral("Transcription copied")));
    EXPECT_TRUE(m_session.nextFieldText(500).isEmpty()) << "typed into the field";
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session.recordings().isEmpty(); }, 5000));
}

TEST_F(DictationEndToEnd, OfflineFirstStartTellsTheFailureAndLoadsByItselfOnceTheMirrorIsBack)
{
    const quint16 port = m_hub->server.port();
    m_hub->server.stop();
    launchApp();
    ASSERT_TRUE(waitForAppLineStartingWith("[Talvio] Failed to load model: networkError(", 120000))
        << m_session.app->seen.join('\n').constData();
    EXPECT_TRUE(waitForAppLineStartingWith("[Talvio] Retrying model download in 2 s", 10000));
    EXPECT_TRUE(notified(QStringLiteral("could not be loaded")));
    startField();

    // Speech meanwhile is kept, not thrown away.
    ASSERT_TRUE(m_session.dictate(kPhrase));
    ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model not ready yet, recording kept until it is loaded", 30000));

    // The mirror is back: a retry loads the model without anyone asking, and
    // the kept speech arrives on the clipboard.
    ASSERT_TRUE(m_hub->server.start(port));
    ASSERT_TRUE(m_session.waitForAppLine("[Talvio] Model reloaded successfully", 300000))
        << m_session.app->seen.join('\n').constData();
    const QByteArray copied = newClipboard(120000);
    EXPECT_TRUE(copied.toLower().contains("front")) << copied.constData();

    // From now on a dictation is typed into the field as usual.
    ASSERT_TRUE(m_session.setClipboard(kClipboardBefore));
    ASSERT_TRUE(m_session.dictate(kPhrase));
    const QByteArray typed = m_session.nextFieldText(120000);
    EXPECT_TRUE(typed.toLower().contains("front")) << typed.constData();
}

} // namespace
