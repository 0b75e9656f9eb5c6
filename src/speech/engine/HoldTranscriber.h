#pragma once

// The final transcription of a recording made while it is being recorded:
// the same text WhisperEngine::transcribe gives for the finished recording,
// ready as soon as possible after its end.
//
// 30 s windows are decoded as soon as their audio is all there and voice
// follows them (their text cannot change afterwards). For the last window,
// when the voice pauses for a short while, what has been said so far is
// decoded; if nothing voiced arrives after that point before the end, that
// is the result, otherwise the rest is decoded once the recording has ended.
// Only the audio from the next window on is kept, and voice is measured as
// VoiceActivity measures it, so the quiet left out after the voice is the
// quiet transcribe() leaves out.

#include "DecodePriority.h"
#include "VoiceActivity.h"
#include "WhisperEngine.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

struct HoldOptions {
    // As for the file transcription. With keepAfterVoice set, the result
    // equals WhisperEngine::transcribe of the whole recording exactly;
    // without it, a result decoded at a pause differs from it only by the
    // quiet that followed.
    DecodingOptions decoding;
    double pauseSeconds = 0.2; // no voice this long: decode what has been said so far (at least keepAfterVoice)
};

class HoldTranscriber {
public:
    // What the transcriber did, for tests and benchmarks.
    struct Stats {
        int committedWindows = 0;   // 30 s windows decoded while recording
        int pauseDecodes = 0;       // decodes of the last window at a pause (finished ones)
        std::size_t pauseVoiceEnd = 0; // the voice the latest finished pause decode heard ends here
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
        std::size_t voiceEnd = 0;       // the voice it heard ends here
        std::size_t end = 0;            // samples it decoded
    };

    void measure(std::size_t to);
    // The samples a decode of the finished recording reads now.
    std::size_t cut() const;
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
    VoiceActivity m_voice;
    int m_seekFrame = 0;         // where the committed windows stand
    bool m_pausing = false;      // a pause decode runs or is done for the voice so far
    std::size_t m_pauseVoiceEnd = 0; // the voice that pause decode heard ends here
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
