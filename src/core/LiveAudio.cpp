#include "LiveAudio.h"

LiveAudio::LiveAudio(QUrl file)
    : m_file(std::move(file))
{
}

void LiveAudio::append(const std::int16_t *samples, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    if (m_finished || count == 0)
        return;
    m_converted.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        m_converted[i] = float(samples[i]) / 32768.0f;
    m_total += count;
    if (m_keepingHistory && m_history.size() + count <= kHistorySamples) {
        m_history.insert(m_history.end(), m_converted.begin(), m_converted.end());
    } else if (m_keepingHistory) {
        // Long enough that every listener of this recording has come.
        m_keepingHistory = false;
        m_history.clear();
        m_history.shrink_to_fit();
    }
    if (!m_keepingHistory)
        m_historyFirst = m_total;
    for (auto &[id, listener] : m_listeners) {
        if (listener.onSamples)
            listener.onSamples(m_converted.data(), count);
    }
}

void LiveAudio::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    for (auto &[id, listener] : m_listeners) {
        if (listener.onEnd)
            listener.onEnd();
    }
}

int LiveAudio::listen(SampleListener onSamples, EndListener onEnd, std::size_t *firstSample)
{
    std::lock_guard lock(m_mutex);
    if (firstSample)
        *firstSample = m_historyFirst;
    if (onSamples && !m_history.empty())
        onSamples(m_history.data(), m_history.size());
    if (m_finished) {
        if (onEnd)
            onEnd();
        return 0;
    }
    const int id = m_nextId++;
    m_listeners.emplace(id, Listener{std::move(onSamples), std::move(onEnd)});
    return id;
}

void LiveAudio::stopListening(int id)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
}

std::size_t LiveAudio::sampleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

bool LiveAudio::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}
