#include "PulseStreamSource.h"

#include "PulseCapture.h"

namespace engine {

PulseStreamSource::PulseStreamSource() : m_capture(std::make_unique<PulseCapture>()) {}

PulseStreamSource::~PulseStreamSource() { stop(); }

bool PulseStreamSource::start(Sink sink)
{
    return m_capture->start(16000, 1, [this, sink = std::move(sink)](const std::int16_t *samples, std::size_t frames) {
        // Runs on the capture thread, one fragment at a time.
        m_converted.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            m_converted[i] = float(samples[i]) / 32768.0f;
        sink(m_converted.data(), frames);
    });
}

void PulseStreamSource::stop() { m_capture->stop(); }

} // namespace engine
