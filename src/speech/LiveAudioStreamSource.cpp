#include "LiveAudioStreamSource.h"

#include "LiveAudio.h"

LiveAudioStreamSource::LiveAudioStreamSource(std::shared_ptr<LiveAudio> audio)
    : m_audio(std::move(audio))
{
}

LiveAudioStreamSource::~LiveAudioStreamSource() { stop(); }

bool LiveAudioStreamSource::start(Sink sink)
{
    if (!m_audio || m_listener)
        return true;
    m_listener = m_audio->listen([sink = std::move(sink)](const float *samples, std::size_t count) {
        sink(samples, count);
    }, nullptr);
    return true;
}

void LiveAudioStreamSource::stop()
{
    if (m_audio && m_listener) {
        m_audio->stopListening(m_listener);
        m_listener = 0;
    }
}
