#include "AudioRecorder.h"
#include "AudioRecorderError.h"
#include "FakeMicrophone.h"
#include "LiveAudio.h"
#include "RecorderTestSupport.h"
#include "SpeechSamples.h"
#include "WavFileRecorder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

class AudioRecorderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    QString folder = dir.filePath(QStringLiteral("recordings"));
    AudioRecorder recorder{AudioRecorder::Platform{microphone, [this] { return folder; }}};

    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files); }
};

TEST_F(AudioRecorderTest, AuthorizedRecordsWithoutAskingIntoANewlyNamedFile)
{
    QSignalSpy urlChanges(&recorder, &AudioRecorder::recordingURLChanged);
    QSignalSpy recorderChanges(&recorder, &AudioRecorder::audioRecorderChanged);

    ASSERT_EQ(startAndWait(recorder), std::nullopt);

    EXPECT_EQ(microphone->requests, 0);
    ASSERT_TRUE(recorder.recordingURL().has_value());
    ASSERT_NE(recorder.audioRecorder(), nullptr);
    EXPECT_EQ(urlChanges.count(), 1);
    EXPECT_EQ(recorderChanges.count(), 1);
    const QUrl url = *recorder.recordingURL();
    const QFileInfo file(url.toLocalFile());
    EXPECT_EQ(file.absolutePath(), QFileInfo(folder).absoluteFilePath());
    static const QRegularExpression name(
        QStringLiteral("^talvio_recording_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
    EXPECT_TRUE(file.exists());

    EXPECT_EQ(recorder.stopRecording(), url);
    EXPECT_EQ(recorder.recordingURL(), std::nullopt);
    EXPECT_EQ(recorder.audioRecorder(), nullptr);
    EXPECT_EQ(urlChanges.count(), 2);
    EXPECT_EQ(recorderChanges.count(), 2);

    // The finished file holds what the microphone delivered, as 16 kHz mono s16.
    QString why;
    const auto pcm = SpeechSamples::readWav(url.toLocalFile(), &why);
    ASSERT_TRUE(pcm) << why.toStdString();
    EXPECT_EQ(pcm->format, 1);
    EXPECT_EQ(pcm->sampleRate, 16000);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_EQ(pcm->bitsPerSample, 16);
    EXPECT_EQ(pcm->samples, microphone->samplesOnStart);
}

// The one capture feeds the file and the live audio alike: a listener that
// comes after the first fragment still hears it, and the end follows the stop.
TEST_F(AudioRecorderTest, LiveAudioCarriesTheFileSamplesUntilTheStop)
{
    EXPECT_EQ(recorder.liveAudio(), nullptr);
    ASSERT_EQ(startAndWait(recorder), std::nullopt);
    const std::shared_ptr<LiveAudio> live = recorder.liveAudio();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->file(), recorder.recordingURL());

    std::vector<float> heard;
    bool ended = false;
    std::size_t first = 99;
    const int id = live->listen([&](const float *samples, std::size_t count) { heard.insert(heard.end(), samples, samples + count); },
                                [&] { ended = true; }, &first);
    EXPECT_EQ(first, 0u);
    EXPECT_FALSE(ended);
    const QUrl url = *recorder.stopRecording();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(live->isFinished());
    EXPECT_EQ(recorder.liveAudio(), nullptr);
    live->stopListening(id);

    const auto pcm = SpeechSamples::readWav(url.toLocalFile());
    ASSERT_TRUE(pcm);
    ASSERT_EQ(heard.size(), pcm->samples.size());
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], float(pcm->samples[i]) / 32768.0f) << i;
}

// Every status but authorized asks; the answer decides.
TEST_F(AudioRecorderTest, UnauthorizedStatusesAskAndFollowTheAnswer)
{
    struct Case {
        MicrophoneAuthorization status;
        bool grant;
    };
    const Case cases[] = {
        {MicrophoneAuthorization::notDetermined, true},  {MicrophoneAuthorization::notDetermined, false},
        {MicrophoneAuthorization::restricted, true},     {MicrophoneAuthorization::restricted, false},
        {MicrophoneAuthorization::denied, true},         {MicrophoneAuthorization::denied, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << int(c.status) << " grant " << c.grant);
        microphone->status = c.status;
        microphone->grant = c.grant;
        microphone->requests = 0;

        const std::optional<AppError> error = startAndWait(recorder);

        EXPECT_EQ(microphone->requests, 1);
        if (c.grant) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_TRUE(recorder.recordingURL().has_value());
            recorder.deleteRecording(*recorder.stopRecording());
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(*error, AudioRecorderError::microphonePermissionDenied());
            EXPECT_EQ(error->text(), QStringLiteral("microphonePermissionDenied"));
            EXPECT_EQ(recorder.recordingURL(), std::nullopt);
            EXPECT_EQ(recorder.audioRecorder(), nullptr);
        }
        EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(' ').toStdString();
    }
}

TEST_F(AudioRecorderTest, AnswerArrivingLaterFromAnotherThreadResumesTheStart)
{
    microphone->status = MicrophoneAuthorization::notDetermined;
    microphone->holdRequests = true;
    QCoro::Task<std::optional<AppError>> task = startCatching(recorder);
    std::thread answering([this] {
        while (microphone->requests == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        microphone->answerPending(true);
    });
    const std::optional<AppError> error = QCoro::waitFor(task);
    answering.join();
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(recorder.recordingURL().has_value());
}

TEST_F(AudioRecorderTest, SuccessiveRecordingsGetDistinctFilesAndStopsAreIdempotent)
{
    ASSERT_EQ(startAndWait(recorder), std::nullopt);
    const auto first = recorder.stopRecording();
    EXPECT_EQ(recorder.stopRecording(), std::nullopt); // second stop: nothing left
    ASSERT_EQ(startAndWait(recorder), std::nullopt);
    const auto second = recorder.stopRecording();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(filesInFolder().size(), 2);
}

TEST_F(AudioRecorderTest, StopWhileIdleReturnsNothingAndPublishesNothing)
{
    QSignalSpy urlChanges(&recorder, &AudioRecorder::recordingURLChanged);
    QSignalSpy recorderChanges(&recorder, &AudioRecorder::audioRecorderChanged);
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
    EXPECT_EQ(urlChanges.count(), 0);
    EXPECT_EQ(recorderChanges.count(), 0);
}

TEST_F(AudioRecorderTest, DeleteRemovesTheFileAndIgnoresWhatCannotBeRemoved)
{
    ASSERT_EQ(startAndWait(recorder), std::nullopt);
    const QUrl url = *recorder.stopRecording();
    recorder.deleteRecording(url);
    EXPECT_FALSE(QFile::exists(url.toLocalFile()));
    recorder.deleteRecording(url);                                  // already gone
    recorder.deleteRecording(QUrl(QStringLiteral("https://example.invalid/x.wav"))); // not a file
    recorder.deleteRecording(QUrl());
}

TEST_F(AudioRecorderTest, FolderThatCannotHoldFilesFailsWithTheSystemMessage)
{
    // A plain file where the folder should be: even root cannot create files in it.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const std::optional<AppError> error = startAndWait(recorder);

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), QStringLiteral("AudioRecorderError"));
    EXPECT_EQ(error->caseName(), QStringLiteral("recordingFailed"));
    EXPECT_EQ(error->payload(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    EXPECT_EQ(error->description(), QStringLiteral("Recording failed: ") + *error->payload());
    EXPECT_EQ(recorder.recordingURL(), std::nullopt);
    EXPECT_EQ(recorder.audioRecorder(), nullptr);
}

TEST_F(AudioRecorderTest, CaptureThatDoesNotStartStillYieldsAFinishedEmptyFile)
{
    microphone->captureStarts = false;
    ASSERT_EQ(startAndWait(recorder), std::nullopt);
    const QUrl url = *recorder.stopRecording();
    QString why;
    const auto pcm = SpeechSamples::readWav(url.toLocalFile(), &why);
    ASSERT_TRUE(pcm) << why.toStdString();
    EXPECT_TRUE(pcm->samples.empty());
}

TEST_F(AudioRecorderTest, StopDuringAPendingStartCallsTheStartOff)
{
    microphone->status = MicrophoneAuthorization::notDetermined;
    microphone->holdRequests = true;
    QCoro::Task<std::optional<AppError>> task = startCatching(recorder);
    ASSERT_TRUE(QTest::qWaitFor([this] { return microphone->requests > 0; }, 5000));
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
    microphone->answerPending(true);
    const std::optional<AppError> error = QCoro::waitFor(task);

    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isCancellation());
    EXPECT_EQ(recorder.recordingURL(), std::nullopt);
    EXPECT_TRUE(filesInFolder().isEmpty()) << "the called-off recording must not be left behind";

    // The next press records normally.
    microphone->holdRequests = false;
    EXPECT_EQ(startAndWait(recorder), std::nullopt);
    EXPECT_TRUE(recorder.recordingURL().has_value());
}

TEST_F(AudioRecorderTest, RefusalWithoutASoundServerSaysTheServerIsMissing)
{
    // Only a restricted status (no server, or no input) is asked further; a
    // denial stays a denial whatever the server does.
    const struct {
        MicrophoneAuthorization status;
        bool reachable;
        const char *caseName;
    } cases[] = {
        {MicrophoneAuthorization::restricted, false, "soundServerUnavailable"},
        {MicrophoneAuthorization::restricted, true, "microphonePermissionDenied"},
        {MicrophoneAuthorization::denied, false, "microphonePermissionDenied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caseName);
        microphone->status = c.status;
        microphone->grant = false;
        microphone->serverReachable = c.reachable;
        const std::optional<AppError> error = startAndWait(recorder);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->caseName(), QString::fromLatin1(c.caseName));
        EXPECT_TRUE(filesInFolder().isEmpty());
    }
}

TEST(AudioRecorderErrors, DescriptionsReadAsTheUserSeesThem)
{
    const AppError failed = AudioRecorderError::recordingFailed(QStringLiteral("No space left on device"));
    EXPECT_EQ(failed.text(), QStringLiteral("recordingFailed(No space left on device)"));
    EXPECT_EQ(failed.description(), QStringLiteral("Recording failed: No space left on device"));
    EXPECT_TRUE(AudioRecorderError::microphonePermissionDenied().description().startsWith(
        QStringLiteral("Microphone access denied. Please ")));
    EXPECT_EQ(AudioRecorderError::soundServerUnavailable().text(), QStringLiteral("soundServerUnavailable"));
    EXPECT_TRUE(AudioRecorderError::soundServerUnavailable().description().startsWith(
        QStringLiteral("No sound server is running.")));
}

} // namespace
