// The whole hold as the controller drives it: the recorder capturing a phrase
// played into the virtual microphone of a private PulseAudio server, and
// WhisperService with the real engine (tiny.en) streaming live text from the
// recorder's samples and transcribing the recording while it is made.

#include "AudioRecorder.h"
#include "LiveAudio.h"
#include "PulseMicrophone.h"
#include "PulseServer.h"
#include "ServiceSandbox.h"
#include "SpeechSamples.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"

#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>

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

// Record streams (source outputs) the sound server has open now.
int recordStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(30000) || pactl.exitCode() != 0)
        return -1;
    const QList<QByteArray> lines = pactl.readAllStandardOutput().split('\n');
    return int(std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return !line.trimmed().isEmpty(); }));
}

QCoro::Task<void> runStream(WhisperService &service, ITranscriptionService::StreamUpdate onUpdate,
                            std::shared_ptr<StreamTask> task, std::shared_ptr<LiveAudio> audio)
{
    try {
        auto streaming = service.startStreaming(TranscriptionLanguage::english, false, onUpdate, audio);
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

TEST_F(StreamPulseTest, OneMicrophoneStreamGivesLiveTextAndTheFileTranscriptionsText)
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
    const int before = recordStreams();
    ASSERT_GE(before, 0) << "pactl could not list the record streams";

    const QString recordings = sandbox.path(QStringLiteral("recordings"));
    AudioRecorder recorder(AudioRecorder::Platform{std::make_shared<PulseMicrophone>(), [recordings] { return recordings; }});
    ASSERT_FALSE(runTask([&] { return recorder.startRecording(); }));
    QList<std::pair<QString, QString>> updates;
    auto task = std::make_shared<StreamTask>();
    runStream(service, [&](const QString &c, const QString &u) { updates.append({c, u}); }, task, recorder.liveAudio());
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
    // While the live text runs: the recorder's capture is the only record
    // stream this hold opened.
    EXPECT_EQ(recordStreams(), before + 1);
    playing->waitForFinished(30000);

    EXPECT_FALSE(runTask([this] { return service.stopStreaming(); }));
    EXPECT_FALSE(service.isStreaming());
    ASSERT_TRUE(waitUntil([&] { return task->done; }, 10000));
    EXPECT_FALSE(task->error) << task->error->text().toStdString();
    const qsizetype delivered = updates.size();
    const std::optional<QUrl> url = recorder.stopRecording();
    ASSERT_TRUE(url);
    EXPECT_EQ(recordStreams(), before);

    // The final text, decoded during the hold, is the recording file's own
    // transcription (the second call reads the file).
    const auto [final, finalError] = runTaskFor<QString>(
        [&] { return service.transcribe(*url, TranscriptionLanguage::english, false); }, 300000);
    ASSERT_FALSE(finalError) << finalError->text().toStdString();
    const auto [file, fileError] = runTaskFor<QString>(
        [&] { return service.transcribe(*url, TranscriptionLanguage::english, false); }, 300000);
    ASSERT_FALSE(fileError) << fileError->text().toStdString();
    EXPECT_EQ(*final, *file);
    EXPECT_TRUE(wordsOf(*file).contains(QStringLiteral("thursday"))) << file->toStdString();

    // The live text is the file transcription's text, give or take a word.
    const QStringList fileWords = wordsOf(*file), liveWords = heard();
    int common = 0;
    for (const QString &w : fileWords)
        common += liveWords.contains(w) ? 1 : 0;
    EXPECT_GE(common, fileWords.size() - 2) << liveWords.join(QLatin1Char(' ')).toStdString() << " vs "
                                             << file->toStdString();
    EXPECT_EQ(updates.size(), delivered); // nothing after the stop
    recorder.deleteRecording(*url);
}

// Without a recording (the recorder could not start) the stream hears
// nothing, opens no microphone of its own and stops cleanly.
TEST_F(StreamPulseTest, StreamWithoutARecordingHearsNothingAndStops)
{
    const QString nowhere = sandbox.path(QStringLiteral("nowhere"));
    QDir().mkpath(nowhere);
    PulseServer::pointClientsNowhere(nowhere);
    QList<std::pair<QString, QString>> updates;
    auto task = std::make_shared<StreamTask>();
    runStream(service, [&](const QString &c, const QString &u) { updates.append({c, u}); }, task, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !updates.isEmpty(); }, 30000));
    EXPECT_TRUE(service.isStreaming());
    EXPECT_FALSE(runTask([this] { return service.stopStreaming(); }));
    EXPECT_FALSE(service.isStreaming());
    ASSERT_TRUE(waitUntil([&] { return task->done; }, 10000));
    EXPECT_FALSE(task->error) << task->error->text().toStdString();
    for (const auto &[confirmed, unconfirmed] : updates)
        EXPECT_TRUE(confirmed.isEmpty() && unconfirmed.isEmpty());
}
