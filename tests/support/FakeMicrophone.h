#pragma once

#include "IMicrophone.h"

#include <QList>

#include <atomic>
#include <mutex>

// A microphone whose authorization and access answer the test sets. A capture
// delivers a fixed block of samples when it starts (or fails to start).
class FakeMicrophone : public IMicrophone {
public:
    std::atomic<MicrophoneAuthorization> status{MicrophoneAuthorization::authorized};
    std::atomic<bool> grant{true};
    // When set, requests are held until answerPending() is called.
    std::atomic<bool> holdRequests{false};
    std::atomic<int> requests{0};
    std::atomic<bool> captureStarts{true};
    std::atomic<bool> serverReachable{true};
    std::vector<std::int16_t> samplesOnStart = std::vector<std::int16_t>(1600, 1000);

    MicrophoneAuthorization authorizationStatus() override { return status; }

    void requestAccess(std::function<void(bool)> completion) override
    {
        ++requests;
        if (holdRequests) {
            std::lock_guard lock(m_mutex);
            m_pending << completion;
            return;
        }
        completion(grant);
    }

    void answerPending(bool granted)
    {
        QList<std::function<void(bool)>> pending;
        {
            std::lock_guard lock(m_mutex);
            pending.swap(m_pending);
        }
        for (auto &completion : pending)
            completion(granted);
    }

    std::unique_ptr<IMicrophoneCapture> openCapture() override { return std::make_unique<Capture>(*this); }
    bool isSoundServerReachable() override { return serverReachable; }

private:
    class Capture : public IMicrophoneCapture {
    public:
        explicit Capture(FakeMicrophone &owner) : m_owner(owner) {}
        bool start(int, int channels, SampleSink sink) override
        {
            if (!m_owner.captureStarts)
                return false;
            sink(m_owner.samplesOnStart.data(), m_owner.samplesOnStart.size() / std::size_t(channels));
            return true;
        }
        void stop() override {}

    private:
        FakeMicrophone &m_owner;
    };

    std::mutex m_mutex;
    QList<std::function<void(bool)>> m_pending;
};
