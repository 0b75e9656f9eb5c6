#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// How a transcription is decoded. The defaults below are the application's
// and their one source: the application sets only the language, the task
// and keepAfterVoice.
struct DecodingOptions {
    std::optional<std::string> language; // e.g. "en"; none = detect from the first 30 s
    bool translate = false;              // task "translate" instead of "transcribe"

    float temperature = 0.0f;            // first attempt; 0 = greedy
    float temperatureIncrement = 0.2f;   // added on every fallback
    int maxFallbacks = 5;
    int sampleLength = 224;              // most tokens sampled per 30 s window
    int topK = 5;                        // candidates sampled from when temperature > 0
    std::uint64_t seed = 0;              // sampling is reproducible for a given seed

    std::optional<float> compressionRatioThreshold = 2.4f;   // fallback when above
    std::optional<float> logProbThreshold = -1.0f;           // fallback when the average is below
    std::optional<float> firstTokenLogProbThreshold = -1.5f; // fallback when the first text token is below
    std::optional<float> noSpeechThreshold = 0.6f;           // window skipped when above (and the average log-prob is low)

    bool withoutTimestamps = false;      // decode with <|notimestamps|>
    std::optional<float> maxInitialTimestamp; // seconds; none = no limit
    bool suppressBlank = false;          // forbid a blank or end-of-text first token
    std::optional<std::vector<int>> suppressTokens; // none = the model's own list

    // When set, an attempt whose last N sampled tokens compress above
    // compressionRatioThreshold stops at once and falls back, instead of
    // repeating itself up to sampleLength tokens.
    std::optional<int> compressionCheckWindow;
    // When set, an attempt whose text ends in a phrase said three times over
    // ("Hello Hello Hello", "the law. The law. The law") stops there and
    // keeps the phrase once; the progress text never shows a phrase twice in
    // a row at its end, and comes from the first attempt only. For live
    // previews, where the model is prone to such loops on short audio.
    bool stopAtRepetition = false;
    // Called on the transcribing thread with the text sampled so far in the
    // current window (ordinary tokens only) whenever it grows. A fallback
    // attempt starts again from the window's beginning.
    std::function<void(const std::string &text)> progress;
    // Encode only the audio of a window (plus a second of padding) instead
    // of the full 30 s: several times faster on short audio, slightly less
    // accurate. For live previews that re-decode a few seconds again and again.
    bool fitWindowToAudio = false;
    // When set, transcribe() leaves out the quiet after the voice: the input
    // is cut this many seconds after its last 100 ms block with voice (the
    // live stream's energy rule, above voiceThreshold). A recording decoded
    // at a pause and the same recording with more quiet after it then give
    // the same text.
    std::optional<double> keepAfterVoice;
    float voiceThreshold = 0.3f;
};

} // namespace engine
