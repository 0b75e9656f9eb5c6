#include "WavFileRecorder.h"

#include "IMicrophone.h"
#include "LiveAudio.h"

namespace {

std::optional<QString> unsupported(RecordingFormat format)
{
    if (format.sampleRate < 1000 || format.sampleRate > 384000)
        return QStringLiteral("The sample rate is not supported.");
    if (format.channels < 1 || format.channels > 8)
        return QStringLiteral("The channel count is not supported.");
    return std::nullopt;
}

} // namespace

std::unique_ptr<WavFileRecorder> WavFileRecorder::create(const QUrl &url, RecordingFormat format,
                                                         IMicrophone &microphone, QString *error)
{
    const int sampleRate = format.sampleRate;
    const int channels = format.channels;
    if (const auto reason = unsupported(format)) {
        if (error)
            *error = *reason;
        return nullptr;
    }
    if (!url.isLocalFile()) {
        if (error)
            *error = QStringLiteral("Recordings can only be written to local files.");
        return nullptr;
    }
    std::unique_ptr<WavFileRecorder> recorder(
        new WavFileRecorder(url, sampleRate, channels, microphone.openCapture()));
    if (!recorder->m_writer.open(url.toLocalFile(), sampleRate, channels, error))
        return nullptr;
    return recorder;
}

WavFileRecorder::WavFileRecorder(QUrl url, int sampleRate, int channels, std::unique_ptr<IMicrophoneCapture> capture)
    : m_url(std::move(url))
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_capture(std::move(capture))
{
}

WavFileRecorder::~WavFileRecorder()
{
    // Capture first: once stop() returns no samples reach the writer.
    if (m_capture)
        m_capture->stop();
    m_writer.finish();
    if (m_liveAudio)
        m_liveAudio->finish();
}

void WavFileRecorder::setLiveAudio(std::shared_ptr<LiveAudio> audio)
{
    if (m_sampleRate == LiveAudio::kSampleRate && m_channels == 1)
        m_liveAudio = std::move(audio);
}

bool WavFileRecorder::record()
{
    if (!m_capture)
        return false;
    WavFileWriter *writer = &m_writer;
    LiveAudio *live = m_liveAudio.get();
    const int channels = m_channels;
    // One capture: the file and the live listeners get the same samples.
    const bool running = m_capture->start(m_sampleRate, m_channels,
                                          [writer, live, channels](const std::int16_t *samples, std::size_t frames) {
                                              writer->append(samples, frames * static_cast<std::size_t>(channels));
                                              if (live)
                                                  live->append(samples, frames);
                                          });
    setIsRecording(running);
    return running;
}

void WavFileRecorder::stop()
{
    if (m_capture)
        m_capture->stop();
    m_writer.finish();
    if (m_liveAudio)
        m_liveAudio->finish();
    setIsRecording(false);
}

void WavFileRecorder::setIsRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}
