#pragma once

// The final transcription of a recording made while it is being recorded:
// the same text WhisperEngine::transcribe gives for the finished recording,
// ready as soon as possible after its end.
//
// 30 s windows are decoded as soon as their audio is all there (their text
// cannot change afterwards). For the last window, when the voice pauses for
// a short while, what has been said so far is decoded; if nothing voiced
// arrives after that point before the end, that is the result, otherwise
// the rest is decoded once the recording has ended. Only the audio from the
// next window on is kept.

#include "DecodePriority.h"
#include "WhisperEngine.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

struct HoldOptions {
    DecodingOptions decoding;
    float silenceThreshold = 0.3f; // relative energy above which a 100 ms block holds voice (as the live stream)
    double pauseSeconds = 0.2;     // no voice this long: decode what has been said so far
};

class HoldTranscriber {
public:
    // What the transcriber did, for tests and benchmarks.
    struct Stats {
        int committedWindows = 0;   // 30 s windows decoded while recording
        int pauseDecodes = 0;       // decodes of the last window at a pause (finished ones)
        std::size_t pauseEnd = 0;   // samples the latest finished pause decode heard
        std::size_t voiceEnd = 0;   // end of the last 100 ms block that held voice
        bool pauseResultUsed = false; // the result is the one decoded at the last pause
        double keptSeconds = 0;     // audio held in memory now
        double peakKeptSeconds = 0;
    };

    // `priority`, when given, is held as urgent work while decoding.
    HoldTranscriber(std::shared_ptr<const WhisperEngine> engine, HoldOptions options,
                    std::shared_ptr<DecodePriority> priority = nullptr);
    ~HoldTranscriber();
    HoldTranscriber(const HoldTranscriber &) = delete;
    HoldTranscriber &operator=(const HoldTranscriber &) = delete;

    // 16 kHz mono samples in [-1, 1], in order; any thread.
    void append(const float *samples, std::size_t count);
    // The recording has ended: the rest is decoded.
    void finish();
    // Gives up: result() throws EngineError{cancelled}.
    void cancel();

    // Waits for the end of the recording and its decoding; throws the
    // EngineError that stopped it.
    TranscriptionResult result();
    Stats stats() const;

private:
    struct Pause {
        TranscriptionProgress progress; // the committed progress completed to the pause
        int seekFrame = 0;              // where the committed windows stood when it began
        std::size_t end = 0;            // samples it decoded
    };

    void measure(std::size_t from);
    bool fullWindowReady() const;
    bool pauseReady() const;
    void work();
    void dropBefore(std::size_t sample);

    std::shared_ptr<const WhisperEngine> m_engine;
    HoldOptions m_options;
    std::shared_ptr<DecodePriority> m_priority;

    mutable std::mutex m_mutex; // guards everything below but the worker's own state
    std::condition_variable m_wake;
    std::vector<float> m_audio; // samples from m_first on
    std::size_t m_first = 0;
    std::size_t m_total = 0;
    std::size_t m_measured = 0;  // samples whose 100 ms blocks were measured
    float m_quietestDb = 0;
    std::size_t m_voiceEnd = 0;  // end of the last voiced block
    int m_seekFrame = 0;         // where the committed windows stand
    std::size_t m_pauseEnd = 0;  // end of the pause decode in flight or done (0: none)
    bool m_finished = false;
    bool m_done = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_pauseCancel{false};
    std::exception_ptr m_error;
    TranscriptionResult m_result;
    Stats m_stats;

    std::thread m_worker;
};

} // namespace engine
