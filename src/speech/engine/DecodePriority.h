#pragma once

// Urgent decoding (the final transcription of a hold) before preview passes
// (the live stream): a pass waits while urgent work runs, and urgent work
// that starts during a pass cancels it, so the final text never shares the
// CPU with a preview. The preview is tried again afterwards.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class DecodePriority {
public:
    // Urgent work from construction to destruction.
    class Urgent {
    public:
        explicit Urgent(DecodePriority *priority) : m_priority(priority)
        {
            if (m_priority)
                m_priority->beginUrgent();
        }
        ~Urgent()
        {
            if (m_priority)
                m_priority->endUrgent();
        }
        Urgent(const Urgent &) = delete;
        Urgent &operator=(const Urgent &) = delete;

    private:
        DecodePriority *m_priority;
    };

    void beginUrgent();
    void endUrgent();

    // Waits until no urgent work runs (or `stopped` answers true, checked
    // whenever wake() is called), then clears `cancel` and keeps it: urgent
    // work starting before leavePass sets it. False when stopped.
    bool enterPass(std::atomic<bool> *cancel, const std::function<bool()> &stopped);
    void leavePass(std::atomic<bool> *cancel);
    // Lets waiting passes look at their `stopped` again.
    void wake();

    // Passes cancelled by urgent work so far.
    int preemptions() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_urgent = 0;
    int m_preemptions = 0;
    std::vector<std::atomic<bool> *> m_passes;
};

} // namespace engine
