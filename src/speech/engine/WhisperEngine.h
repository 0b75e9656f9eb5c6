#pragma once

// Public face of the Whisper speech engine: a model folder in, text segments out.
// Everything else in this folder is private to the engine.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ComputeType.h"
#include "WavReader.h"

namespace engine {

// A typed engine failure. `file` names the file involved (may be empty),
// `message` says what is wrong with it.
struct EngineError : std::exception {
    enum class Kind {
        missingFile,
        unreadableFile,
        badFormat,
        unsupportedModel,
        invalidAudio,
        cancelled,
        invalidOptions,
        captureFailed,   // the microphone could not be opened (live stream)
        contextExceeded, // more tokens than the decoder's context holds
    };

    EngineError(Kind kind, std::string file, std::string message);

    Kind kind;
    std::string file;
    std::string message;

    // "<file>: <message>" (or just the message when no file is involved).
    const char *what() const noexcept override;
    // The kind's identifier, e.g. "badFormat".
    static const char *kindName(Kind kind);

private:
    std::string m_what;
};

// How a transcription is decoded. The defaults are the ones the application uses.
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

struct Segment {
    double start = 0;  // seconds from the start of the audio
    double end = 0;
    std::string text;  // UTF-8, ordinary tokens only (no special tokens)
    std::vector<int> tokens; // every sampled token of the segment, timestamps included
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float compressionRatio = 0;
    float temperature = 0;
};

struct TranscriptionResult {
    std::vector<Segment> segments;
    std::string language;            // code of the language decoded ("en", "fr", ...)
    float languageProbability = 1.0f;

    // The segments' texts joined with single spaces, trimmed at both ends.
    std::string text() const;
};

// Where a transcription fed window by window stands: the windows decoded so
// far and where the next one starts.
struct TranscriptionProgress {
    int seekFrame = 0;                // 10 ms frames: where the next window starts
    std::optional<int> languageToken; // decided by the first window when no language is given
    TranscriptionResult result;       // segments of the windows decoded so far

    // The first sample the next window reads: what a caller must keep.
    std::size_t firstNeededSample() const;
};

// Samples an input must hold before the 30 s window starting at `seekFrame`
// can be decoded while the input still grows: later audio cannot change it.
std::size_t samplesForFullWindow(int seekFrame);

class Model;

// A loaded model. Loading is the expensive step; transcription keeps all its
// working memory per call, so one instance may serve several calls at once
// from different threads.
class WhisperEngine {
public:
    // Loads a CTranslate2 Whisper folder (model.bin, config.json, vocabulary,
    // optional preprocessor_config.json). threads <= 0 = one per core.
    // `compute` chooses the number types (ComputeType.h; "auto" picks per
    // CPU). Throws EngineError.
    static std::unique_ptr<WhisperEngine> load(const std::filesystem::path &modelFolder, int threads = 0,
                                               ComputeType compute = ComputeType::automatic);

    // Opens the numeric library, which sets environment variables for it.
    // A program with threads of its own calls this first thing in main, while
    // no other thread can read the environment; otherwise the first load
    // does it.
    static void prepareProcess();

    ~WhisperEngine();
    WhisperEngine(const WhisperEngine &) = delete;
    WhisperEngine &operator=(const WhisperEngine &) = delete;

    // Transcribes 16 kHz mono samples. `cancel`, when set, ends the call with
    // EngineError{cancelled} (checked between layers and between tokens).
    TranscriptionResult transcribe(std::span<const float> samples16kMono, const DecodingOptions &options,
                                   const std::atomic<bool> *cancel = nullptr) const;

    // Decodes, from where `progress` stands, the windows of an input that may
    // still grow, exactly as transcribe() decodes them once it is finished:
    // each window's log-mel frames are normalised over that window alone, so
    // a 30 s window whose audio is all there never changes. `samples` holds
    // the input from sample `first` on (what lies before
    // progress.firstNeededSample() may be gone). With `complete` the input
    // ends there and every remaining window is decoded; otherwise only whole
    // 30 s windows are. A cancelled call leaves `progress` at a window start.
    void transcribeWindows(std::span<const float> samples, std::size_t first, bool complete,
                           const DecodingOptions &options, TranscriptionProgress &progress,
                           const std::atomic<bool> *cancel = nullptr) const;

    // Detects the spoken language on the first 30 s: code and probability.
    std::pair<std::string, float> detectLanguage(std::span<const float> samples16kMono,
                                                 const std::atomic<bool> *cancel = nullptr) const;

    bool isMultilingual() const;
    int melBins() const;
    int threads() const;
    // The compute type in use ("auto" resolved for this CPU).
    ComputeType computeType() const;

private:
    explicit WhisperEngine(std::unique_ptr<Model> model, int threads, ComputeType compute);
    std::unique_ptr<Model> m_model;
    int m_threads;
    ComputeType m_compute;
};

} // namespace engine
