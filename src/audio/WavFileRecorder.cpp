#include "WavFileRecorder.h"

#include "IMicrophone.h"
#include "LiveAudio.h"

namespace {

std::optional<QString> unsupported(const QVariantMap &settings, int *sampleRate, int *channels)
{
    bool ok = false;
    if (settings.value(QLatin1String(AudioSettingsKey::formatID)).toInt(&ok) != WavFileRecorder::linearPCMFormatID || !ok)
        return QStringLiteral("Only linear PCM can be recorded.");
    const double rate = settings.value(QLatin1String(AudioSettingsKey::sampleRate)).toDouble(&ok);
    if (!ok || rate < 1000.0 || rate > 384000.0 || rate != static_cast<int>(rate))
        return QStringLiteral("The sample rate is not supported.");
    const int count = settings.value(QLatin1String(AudioSettingsKey::numberOfChannels)).toInt(&ok);
    if (!ok || count < 1 || count > 8)
        return QStringLiteral("The channel count is not supported.");
    if (settings.value(QLatin1String(AudioSettingsKey::linearPCMBitDepth)).toInt() != 16
        || settings.value(QLatin1String(AudioSettingsKey::linearPCMIsFloat)).toBool()
        || settings.value(QLatin1String(AudioSettingsKey::linearPCMIsBigEndian)).toBool())
        return QStringLiteral("Only 16-bit little-endian integer samples can be recorded.");
    *sampleRate = static_cast<int>(rate);
    *channels = count;
    return std::nullopt;
}

} // namespace

std::unique_ptr<WavFileRecorder> WavFileRecorder::create(const QUrl &url, const QVariantMap &settings,
                                                         IMicrophone &microphone, QString *error)
{
    int sampleRate = 0;
    int channels = 0;
    if (const auto reason = unsupported(settings, &sampleRate, &channels)) {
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
