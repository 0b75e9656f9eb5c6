#include "DecodePriority.h"

#include <algorithm>

namespace engine {

void DecodePriority::beginUrgent()
{
    std::lock_guard lock(m_mutex);
    ++m_urgent;
    for (std::atomic<bool> *cancel : m_passes) {
        if (!cancel->exchange(true))
            ++m_preemptions;
    }
}

void DecodePriority::endUrgent()
{
    std::lock_guard lock(m_mutex);
    --m_urgent;
    m_idle.notify_all();
}

bool DecodePriority::enterPass(std::atomic<bool> *cancel, const std::function<bool()> &stopped)
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_urgent == 0 || stopped(); });
    if (stopped())
        return false;
    cancel->store(false);
    m_passes.push_back(cancel);
    return true;
}

void DecodePriority::leavePass(std::atomic<bool> *cancel)
{
    std::lock_guard lock(m_mutex);
    m_passes.erase(std::remove(m_passes.begin(), m_passes.end(), cancel), m_passes.end());
}

void DecodePriority::wake()
{
    std::lock_guard lock(m_mutex);
    m_idle.notify_all();
}

int DecodePriority::preemptions() const
{
    std::lock_guard lock(m_mutex);
    return m_preemptions;
}

} // namespace engine
