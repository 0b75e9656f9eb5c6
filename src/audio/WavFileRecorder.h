#pragma once

#include "WavFileWriter.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class IMicrophone;
class IMicrophoneCapture;
class LiveAudio;

// Keys of the settings a WavFileRecorder is created with.
namespace AudioSettingsKey {
inline constexpr char formatID[] = "formatID";                     // four-character code, 'lpcm' for linear PCM
inline constexpr char sampleRate[] = "sampleRate";                 // samples per second
inline constexpr char numberOfChannels[] = "numberOfChannels";
inline constexpr char linearPCMBitDepth[] = "linearPCMBitDepth";
inline constexpr char linearPCMIsFloat[] = "linearPCMIsFloat";
inline constexpr char linearPCMIsBigEndian[] = "linearPCMIsBigEndian";
inline constexpr char encoderAudioQuality[] = "encoderAudioQuality"; // no effect on uncompressed PCM
} // namespace AudioSettingsKey

// Records the microphone into one WAV file: created for a file URL and a
// settings dictionary, started with record(), finished with stop().
// Only uncompressed 16-bit little-endian integer PCM is written.
class WavFileRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url CONSTANT)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    static constexpr int linearPCMFormatID = 0x6C70636D; // 'lpcm'

    // Creates the file (readable by the owner only). On failure returns null
    // and sets the reason: unsupported settings or the system's message.
    static std::unique_ptr<WavFileRecorder> create(const QUrl &url, const QVariantMap &settings,
                                                   IMicrophone &microphone, QString *error);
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
