#pragma once

#include "WavFileWriter.h"

#include <QObject>
#include <QUrl>

#include <memory>

class IMicrophone;
class IMicrophoneCapture;
class LiveAudio;

// The format of a recording. Samples are always written as uncompressed
// 16-bit little-endian integer PCM; the rate and the channel count vary.
struct RecordingFormat {
    int sampleRate; // samples per second, 1000 to 384000
    int channels;   // 1 to 8
};

// Records the microphone into one WAV file: created for a file URL and a
// format, started with record(), finished with stop().
class WavFileRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url CONSTANT)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    // Creates the file (readable by the owner only). On failure returns null
    // and sets the reason: an unsupported format or the system's message.
    static std::unique_ptr<WavFileRecorder> create(const QUrl &url, RecordingFormat format, IMicrophone &microphone,
                                                   QString *error);
    ~WavFileRecorder() override;

    // Hands every captured sample to `audio` as well (16 kHz mono recordings
    // only); set before record().
    void setLiveAudio(std::shared_ptr<LiveAudio> audio);

    // Starts capturing into the file; returns once samples are flowing.
    // Blocks: call it off the main thread.
    bool record();
    // Stops capturing and finishes the file so that it can be read. Safe to
    // call more than once.
    void stop();

    QUrl url() const { return m_url; }
    bool isRecording() const { return m_isRecording; }

signals:
    void isRecordingChanged();

private:
    WavFileRecorder(QUrl url, int sampleRate, int channels, std::unique_ptr<IMicrophoneCapture> capture);
    void setIsRecording(bool value);

    QUrl m_url;
    int m_sampleRate;
    int m_channels;
    std::unique_ptr<IMicrophoneCapture> m_capture;
    WavFileWriter m_writer;
    std::shared_ptr<LiveAudio> m_liveAudio;
    bool m_isRecording = false;
};
