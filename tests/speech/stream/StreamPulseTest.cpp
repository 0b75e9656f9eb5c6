// The whole live stream as the controller drives it: WhisperService with the
// real engine (tiny.en) hearing a phrase played into the virtual microphone of
// a private PulseAudio server.

#include "PulseServer.h"
#include "ServiceSandbox.h"
#include "SpeechSamples.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Captured before a sandbox moves HOME.
const QString kModelCache = [] {
    const QString cache = qEnvironmentVariable("WISPEL_MODEL_CACHE");
    return cache.isEmpty() ? qEnvironmentVariable("HOME") + QStringLiteral("/.cache/wispel/test-models") : cache;
}();

// Lower-case words without punctuation.
QStringList wordsOf(const QString &text)
{
    QString plain;
    for (const QChar c : text.toLower())
        plain += c.isLetterOrNumber() || c == QLatin1Char('\'') ? c : QLatin1Char(' ');
    return plain.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct StreamTask {
    bool done = false;
    std::optional<AppError> error;
};

QCoro::Task<void> runStream(WhisperService &service, ITranscriptionService::StreamUpdate onUpdate,
                            std::shared_ptr<StreamTask> task)
{
    try {
        auto streaming = service.startStreaming(TranscriptionLanguage::english, false, onUpdate);
        co_await streaming;
    } catch (...) {
        task->error = AppError::fromCurrentException();
    }
    task->done = true;
}

class StreamPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseServer::available() || !SpeechSamples::available())
            GTEST_SKIP() << "pulseaudio, espeak-ng or sox is not installed (scripts/setup installs them)";
        const QString source = kModelCache + QStringLiteral("/tiny.en");
        ASSERT_TRUE(QFile::exists(source + QStringLiteral("/.complete"))) << "run scripts/fetch-models";
        // The cached model, linked where a finished download would be.
        const QString folder = ServiceSandbox::downloadedFolder(WhisperModel::tinyEn);
        QDir().mkpath(folder);
        for (const QString &name : QDir(source).entryList(QDir::Files | QDir::Hidden))
            QFile::link(source + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
        ASSERT_FALSE(runTask([this] { return service.loadModel(WhisperModel::tinyEn); }, 300000));
    }

    ServiceSandbox sandbox;
    WhisperService service{std::make_shared<WhisperEngineLoader>()};
};

} // namespace

TEST_F(StreamPulseTest, SpokenPhraseBecomesLiveTextUntilStop)
{
    PulseServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString folder = sandbox.path(QStringLiteral("speech"));
    QDir().mkpath(folder);
    const QString wav = SpeechSamples::render(
        QStringLiteral("Please schedule a meeting with the design team for Thursday afternoon."), folder,
        QStringLiteral("meeting"));
    ASSERT_FALSE(wav.isEmpty());

    QList<std::pair<QString, QString>> updates;
    auto task = std::make_shared<StreamTask>();
    runStream(service, [&](const QString &c, const QString &u) { updates.append({c, u}); }, task);
    EXPECT_TRUE(service.isStreaming());

    // Before anything is said: only empty texts ("Waiting for speech...").
    ASSERT_TRUE(waitUntil([&] { return updates.size() >= 3; }, 30000));
    for (const auto &[confirmed, unconfirmed] : updates)
        EXPECT_TRUE(confirmed.isEmpty() && unconfirmed.isEmpty()) << unconfirmed.toStdString();

    std::unique_ptr<QProcess> playing = server.startPlaying(wav);
    auto heard = [&] {
        if (updates.isEmpty())
            return QStringList();
        return wordsOf(updates.last().first + QLatin1Char(' ') + updates.last().second);
    };
    EXPECT_TRUE(waitUntil([&] { return heard().contains(QStringLiteral("thursday")); }, 60000))
        << heard().join(QLatin1Char(' ')).toStdString();
    playing->waitForFinished(30000);

    EXPECT_FALSE(runTask([this] { return service.stopStreaming(); }));
    EXPECT_FALSE(service.isStreaming());
    ASSERT_TRUE(waitUntil([&] { return task->done; }, 10000));
    EXPECT_FALSE(task->error) << task->error->text().toStdString();
    const qsizetype delivered = updates.size();

    // The live text is the file transcription's text, give or take a word.
    const auto [file, fileError] = runTaskFor<QString>(
        [&] { return service.transcribe(QUrl::fromLocalFile(wav), TranscriptionLanguage::english, false); }, 300000);
    ASSERT_FALSE(fileError) << fileError->text().toStdString();
    const QStringList fileWords = wordsOf(*file), liveWords = heard();
    int common = 0;
    for (const QString &w : fileWords)
        common += liveWords.contains(w) ? 1 : 0;
    EXPECT_GE(common, fileWords.size() - 2) << liveWords.join(QLatin1Char(' ')).toStdString() << " vs "
                                             << file->toStdString();
    EXPECT_EQ(updates.size(), delivered); // nothing after the stop
}

TEST_F(StreamPulseTest, MicrophoneOutOfReachFailsWithTheEngineError)
{
    const QString nowhere = sandbox.path(QStringLiteral("nowhere"));
    QDir().mkpath(nowhere);
    PulseServer::pointClientsNowhere(nowhere);
    const auto error = runTask([this] {
        return service.startStreaming(TranscriptionLanguage::english, false, [](const QString &, const QString &) {});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("EngineError"));
    EXPECT_EQ(error->caseName(), QStringLiteral("captureFailed"));
    // The stream counts as running until it is stopped.
    EXPECT_TRUE(service.isStreaming());
    EXPECT_FALSE(runTask([this] { return service.stopStreaming(); }));
    EXPECT_FALSE(service.isStreaming());
}
