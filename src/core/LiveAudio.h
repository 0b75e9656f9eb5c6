#pragma once

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// The samples of one recording while it is being made, 16 kHz mono, as the
// recorder's capture delivers them: the recorder writes them to its file and
// hands them here, where the live stream and the final transcription listen.
// One microphone stream serves all three.
class LiveAudio {
public:
    static constexpr int kSampleRate = 16000;
    // Audio kept for listeners that come late; past this, a late listener
    // misses the start (and learns so from `firstSample`).
    static constexpr std::size_t kHistorySamples = std::size_t(kSampleRate) * 30;

    // Samples in [-1, 1], called on the capture thread.
    using SampleListener = std::function<void(const float *samples, std::size_t count)>;
    // The recording has ended; no samples follow.
    using EndListener = std::function<void()>;

    explicit LiveAudio(QUrl file);

    // The recording's file: the same audio, written by the recorder.
    QUrl file() const { return m_file; }

    // From the capture: signed 16-bit mono samples.
    void append(const std::int16_t *samples, std::size_t count);
    // The recording stopped.
    void finish();

    // Delivers first the samples captured so far (while they are kept),
    // then every new fragment as it arrives, then the end. `firstSample`
    // receives the index of the first sample delivered: 0 unless the start
    // is no longer kept. Listeners are called with an internal lock held:
    // they must not call back into this object.
    int listen(SampleListener onSamples, EndListener onEnd, std::size_t *firstSample = nullptr);
    // Once it returns, the listener is never called again.
    void stopListening(int id);

    std::size_t sampleCount() const;
    bool isFinished() const;

private:
    struct Listener {
        SampleListener onSamples;
        EndListener onEnd;
    };

    const QUrl m_file;
    mutable std::mutex m_mutex;
    std::vector<float> m_history; // samples from m_historyFirst on
    std::size_t m_historyFirst = 0;
    bool m_keepingHistory = true;
    std::size_t m_total = 0;
    bool m_finished = false;
    int m_nextId = 1;
    std::map<int, Listener> m_listeners;
    std::vector<float> m_converted;
};
