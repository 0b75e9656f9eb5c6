#pragma once

// The Whisper network: the layers of a loaded model folder, the encoder, and
// a decoder that runs one step (one or more new tokens) against its caches.

#include "Cancellation.h"
#include "LogMel.h"
#include "Tokenizer.h"
#include "ComputeType.h"
#include "layers/Conv1d.h"
#include "layers/DecoderLayer.h"
#include "layers/EncoderLayer.h"
#include "layers/LayerNorm.h"
#include "layers/Linear.h"
#include "layers/Scratch.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct ModelConfig {
    std::vector<int> suppressIds;
    std::vector<int> suppressIdsBegin;
    std::vector<int> langIds;
};

// Per-window state of the decoder: cross-attention keys/values from the
// encoder output and the growing self-attention cache, and the decoder's
// working buffers. Kept by its caller and reused from window to window, it
// allocates only when a window is larger than any before.
struct DecoderState {
    std::vector<CrossKeysValues> crossKv;    // per layer [frames][2d]
    int frames = 1500;                       // encoder positions of the window
    std::vector<std::vector<float>> selfK, selfV; // per layer [kMaxContext][d]
    int length = 0;                          // tokens in the self-attention cache
    Scratch scratch;                         // the decoder's working buffers
};

class Model {
public:
    static constexpr int kMaxContext = 448;
    static constexpr int kEncoderFrames = 1500;

    // Weights kept in the data type of `compute` (resolved, not automatic;
    // float16 = as the file stores them). Throws EngineError.
    static std::unique_ptr<Model> load(const std::filesystem::path &folder,
                                       ComputeType compute = ComputeType::float16);

    // Encoder output [frames / 2][d] for one window of [mels][frames] log-mel
    // frames (3000 = the full 30 s the models were trained on; fewer encode
    // only the start of the window, see DecodingOptions::fitWindowToAudio).
    std::vector<float> encode(const float *mel, const std::atomic<bool> *cancel,
                              int frames = LogMel::kWindowFrames) const;
    // The same into `out`, with the working buffers of `scratch`.
    void encode(const float *mel, int frames, std::vector<float> &out, Scratch &scratch,
                const std::atomic<bool> *cancel) const;

    // Prepares the caches of `state` for a new window.
    void beginWindow(const std::vector<float> &encoderOut, DecoderState &state,
                     const std::atomic<bool> *cancel = nullptr) const;
    // Runs `tokens` after the state's cached ones; returns the final hidden
    // states [tokens][d] (after the last layer norm).
    std::vector<float> decode(std::span<const int> tokens, DecoderState &state,
                              const std::atomic<bool> *cancel) const;
    // logits[V] of one hidden state.
    void logits(const float *hidden, float *out) const;

    int dModel = 0, heads = 0, mels = 0, vocab = 0;
    // Cross-attention keys and values kept as float16 (int8_decoder: the
    // decoder's weights are int8, and the keys and values became the larger
    // part of what a token reads).
    bool halfKeysValues = false;
    Tokenizer tokenizer;
    ModelConfig config;
    LogMel logMel{80};

private:
    Conv1d conv1, conv2; // [d][mels][3] stride 1, [d][d][3] stride 2
    std::vector<float> encoderPositions; // [1500][d]
    std::vector<EncoderLayer> encoderLayers;
    LayerNorm encoderNorm;
    Linear embeddings;                   // [V][d], no bias
    std::vector<float> decoderPositions; // [448][d]
    std::vector<DecoderLayer> decoderLayers;
    LayerNorm decoderNorm;
    Linear projection;                   // [V][d], no weights when tied to the embeddings
};

} // namespace engine
