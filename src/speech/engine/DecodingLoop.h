#pragma once

// The decoding loop: windows of 30 s through the encoder, tokens sampled with
// Whisper's logit rules, temperature fallback, timestamps and seeking.

#include "Model.h"
#include "WhisperEngine.h"

namespace engine {

TranscriptionResult runTranscription(const Model &model, std::span<const float> samples,
                                     const DecodingOptions &options, const std::atomic<bool> *cancel);

std::pair<std::string, float> runLanguageDetection(const Model &model, std::span<const float> samples,
                                                   const std::atomic<bool> *cancel);

// UTF-8 bytes of `text` over the bytes of its zlib-compressed form.
float compressionRatio(const std::string &text);

} // namespace engine
