#pragma once

#include "IAudioRecorder.h"
#include "IMicrophone.h"
#include "WavFileRecorder.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Records the microphone into a new temporary WAV file while the trigger is
// held: "talvio_recording_<UUID>.wav" in the private recordings folder,
// 16 kHz mono signed 16-bit PCM.
class AudioRecorder : public IAudioRecorder {
    Q_OBJECT
    Q_PROPERTY(QObject *audioRecorder READ audioRecorderObject NOTIFY audioRecorderChanged)
    Q_PROPERTY(QUrl recordingURL READ recordingURLValue NOTIFY recordingURLChanged)

public:
    // The facilities the recorder works with.
    struct Platform {
        std::shared_ptr<IMicrophone> microphone;
        // The folder recordings go to; created on demand by the recorder.
        std::function<QString()> temporaryFolder;
    };

    explicit AudioRecorder(Platform platform, QObject *parent = nullptr);
    ~AudioRecorder() override;

    // Asks for the microphone when it is not authorized, creates the file and
    // completes once capture runs. Throws AudioRecorderError cases.
    QCoro::Task<void> startRecording() override;
    // Stops and finishes the current file and yields its URL; none when idle.
    std::optional<QUrl> stopRecording() override;
    // Removes the file; failures are ignored.
    void deleteRecording(const QUrl &url) override;
    // The samples of the current recording as they are captured; none when idle.
    std::shared_ptr<LiveAudio> liveAudio() const override { return m_liveAudio; }

    // The recorder writing the current file; null when idle.
    WavFileRecorder *audioRecorder() const { return m_audioRecorder.get(); }
    QObject *audioRecorderObject() const;
    // The file being recorded; none when idle.
    std::optional<QUrl> recordingURL() const { return m_recordingURL; }
    QUrl recordingURLValue() const { return m_recordingURL.value_or(QUrl()); }

    // Every recording: 16 kHz mono (16-bit integer PCM).
    static constexpr RecordingFormat recordingFormat{16000, 1};
    // The file name for a new recording: "talvio_recording_" + upper-case UUID + ".wav".
    static QString newRecordingName();

signals:
    void audioRecorderChanged();
    void recordingURLChanged();

private:
    QCoro::Task<bool> requestMicrophonePermission();
    void setAudioRecorder(std::shared_ptr<WavFileRecorder> recorder);
    void setRecordingURL(std::optional<QUrl> url);

    Platform m_platform;
    std::shared_ptr<WavFileRecorder> m_audioRecorder;
    std::shared_ptr<LiveAudio> m_liveAudio;
    std::optional<QUrl> m_recordingURL;
    // Starts handed out and the newest one a stop arrived during.
    quint64 m_startsIssued = 0;
    quint64 m_startsCancelled = 0;
    int m_startsPending = 0;
};
