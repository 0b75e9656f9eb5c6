#include "PulseCapture.h"

#include "PulseConnection.h"

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kStreamTimeoutMs = 3000;
// A source that is resuming from suspension may take a moment for its first
// fragment; past this the capture is taken as running anyway.
constexpr int kFirstDataTimeoutMs = 1000;
// Fragment length: how often samples reach the sink.
constexpr int kFragmentMs = 20;

bool streamSettled(pa_stream *stream)
{
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

} // namespace

PulseCapture::PulseCapture() = default;

PulseCapture::~PulseCapture()
{
    stop();
}

bool PulseCapture::start(int sampleRate, int channels, SampleSink sink)
{
    if (m_connection || sampleRate <= 0 || channels <= 0 || channels > int(PA_CHANNELS_MAX))
        return false;
    m_connection = std::make_unique<PulseConnection>();
    if (m_connection->connect(kConnectTimeoutMs) != PulseConnection::Outcome::ready) {
        release();
        return false;
    }

    bool running = false;
    {
        PulseConnection::Lock lock(*m_connection);
        // Without a microphone the server records from an output's monitor:
        // dictation would take down whatever the speakers play.
        running = m_connection->defaultSource(kStreamTimeoutMs) == PulseConnection::DefaultSource::microphone
            && openStream(sampleRate, channels, std::move(sink));
    }
    if (!running)
        release();
    return running;
}

bool PulseCapture::openStream(int sampleRate, int channels, SampleSink sink)
{
    m_sink = std::move(sink);
    m_channels = channels;
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = static_cast<uint32_t>(sampleRate);
    sampleFormat.channels = static_cast<uint8_t>(channels);
    m_stream = pa_stream_new(m_connection->context(), "Dictation", &sampleFormat, nullptr);
    if (!m_stream)
        return false;
    pa_stream_set_state_callback(
        m_stream, [](pa_stream *, void *self) { static_cast<PulseCapture *>(self)->m_connection->signal(); }, this);
    pa_stream_set_read_callback(
        m_stream, [](pa_stream *, size_t, void *self) { static_cast<PulseCapture *>(self)->readAvailable(); }, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &sampleFormat));
    if (pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        return false;

    if (!m_connection->waitUntil([this] { return streamSettled(m_stream); }, kStreamTimeoutMs)
        || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return false;
    // The stream is connected; wait for the first fragment so that the source
    // is known to be running before the caller is told so.
    m_connection->waitUntil(
        [this] { return m_framesSeen > 0 || pa_stream_get_state(m_stream) != PA_STREAM_READY; }, kFirstDataTimeoutMs);
    return pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

void PulseCapture::readAvailable()
{
    // Runs on the loop thread with the loop locked.
    const std::size_t frameBytes = sizeof(std::int16_t) * static_cast<std::size_t>(m_channels);
    while (pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            break;
        const std::size_t frames = bytes / frameBytes;
        if (frames > 0 && m_sink) {
            if (data) {
                m_sink(static_cast<const std::int16_t *>(data), frames);
            } else {
                // A hole in the stream: keep the timeline with silence.
                m_silence.assign(frames * static_cast<std::size_t>(m_channels), 0);
                m_sink(m_silence.data(), frames);
            }
        }
        m_framesSeen += frames;
        pa_stream_drop(m_stream);
    }
    m_connection->signal();
}

void PulseCapture::stop()
{
    if (!m_connection)
        return;
    {
        PulseConnection::Lock lock(*m_connection);
        if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
            readAvailable(); // whatever already arrived belongs to the recording
    }
    release();
}

void PulseCapture::release()
{
    if (!m_connection)
        return;
    {
        PulseConnection::Lock lock(*m_connection);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            if (pa_stream_get_state(m_stream) != PA_STREAM_UNCONNECTED)
                pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_sink = nullptr;
    }
    m_connection.reset(); // stops the loop thread
}

bool PulseCapture::probe()
{
    PulseCapture capture;
    const bool running = capture.start(16000, 1, [](const std::int16_t *, std::size_t) {});
    capture.stop();
    return running;
}
