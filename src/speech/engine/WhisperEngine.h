#pragma once

// Public face of the Whisper speech engine: a model folder in, text segments out.
// Everything else in this folder is private to the engine.

#include "ComputeType.h"
#include "DecodingOptions.h"
#include "EngineError.h"
#include "Segment.h"
#include "TranscriptionProgress.h"
#include "TranscriptionResult.h"
#include "WavReader.h"
#include "Workspace.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace engine {

class Model;

// A loaded model. Loading is the expensive step; transcription keeps all its
// working memory per call (or in the caller's Workspace), so one instance
// may serve several calls at once from different threads.
class WhisperEngine {
public:
    // Loads a CTranslate2 Whisper folder (model.bin, config.json, vocabulary,
    // optional preprocessor_config.json). threads <= 0 = one per core.
    // Throws EngineError.
    // `compute` chooses the number types (ComputeType.h; "auto" picks per CPU).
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
    // The same with the working memory of `workspace`, which a caller that
    // transcribes again and again keeps from call to call.
    TranscriptionResult transcribe(std::span<const float> samples16kMono, const DecodingOptions &options,
                                   Workspace &workspace, const std::atomic<bool> *cancel = nullptr) const;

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
    void transcribeWindows(std::span<const float> samples, std::size_t first, bool complete,
                           const DecodingOptions &options, TranscriptionProgress &progress, Workspace &workspace,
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
