#pragma once

// The Whisper network: weights of a loaded model folder, the encoder, and a
// decoder that runs one step (one or more new tokens) against its caches.

#include "Cancellation.h"
#include "LogMel.h"
#include "Tokenizer.h"
#include "ComputeType.h"
#include "WeightMatrix.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct Linear {
    WeightMatrix weight;  // [out][in], in the type it is kept in
    std::vector<float> b; // [out] or empty

    // y[rows][out] = x[rows][in] · Wᵀ + b. With `cancel`, large batches
    // check it between blocks and throw EngineError{cancelled} once set.
    void apply(const float *x, int rows, float *y, const std::atomic<bool> *cancel = nullptr) const;
};

struct Norm {
    std::vector<float> gamma, beta;
};

struct EncoderLayer {
    Norm attnNorm;
    Linear qkv, attnOut;
    Norm ffnNorm;
    Linear ffn1, ffn2;
};

struct DecoderLayer {
    Norm selfNorm;
    Linear selfQkv, selfOut;
    Norm crossNorm;
    Linear crossQ, crossKv, crossOut;
    Norm ffnNorm;
    Linear ffn1, ffn2;
};

struct ModelConfig {
    std::vector<int> suppressIds;
    std::vector<int> suppressIdsBegin;
    std::vector<int> langIds;
};

// Per-window state of the decoder: cross-attention keys/values from the
// encoder output and the growing self-attention cache.
struct DecoderState {
    std::vector<std::vector<float>> crossKv; // per layer [frames][2d]
    int frames = 1500;                       // encoder positions of the window
    std::vector<std::vector<float>> selfK, selfV; // per layer [kMaxContext][d]
    int length = 0;                          // tokens in the self-attention cache
};

class Model {
public:
    static constexpr int kMaxContext = 448;
    static constexpr int kEncoderFrames = 1500;

    // Throws EngineError.
    // Weights kept in the data type of `compute` (resolved, not automatic;
    // float16 = as the file stores them). Throws EngineError.
    static std::unique_ptr<Model> load(const std::filesystem::path &folder,
                                       ComputeType compute = ComputeType::float16);

    // Encoder output [frames / 2][d] for one window of [mels][frames] log-mel
    // frames (3000 = the full 30 s the models were trained on; fewer encode
    // only the start of the window, see DecodingOptions::fitWindowToAudio).
    std::vector<float> encode(const float *mel, const std::atomic<bool> *cancel,
                              int frames = LogMel::kWindowFrames) const;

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
    Tokenizer tokenizer;
    ModelConfig config;
    LogMel logMel{80};

private:
    void selfAttention(const DecoderLayer &layer, int li, const float *x, int t, DecoderState &state,
                       float *out) const;

    Linear conv1, conv2; // [d][mels·3], [d][d·3]
    std::vector<float> encoderPositions; // [1500][d]
    std::vector<EncoderLayer> encoderLayers;
    Norm encoderNorm;
    Linear embeddings;                   // [V][d], no bias
    std::vector<float> decoderPositions; // [448][d]
    std::vector<DecoderLayer> decoderLayers;
    Norm decoderNorm;
    Linear projection;                   // [V][d], no weights when tied to the embeddings
};

} // namespace engine
