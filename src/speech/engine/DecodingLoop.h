#pragma once

// The decoding loop: windows of 30 s through the encoder, tokens sampled with
// Whisper's logit rules, temperature fallback, timestamps and seeking.

#include "Model.h"
#include "WhisperEngine.h"
#include "WorkspaceBuffers.h"

namespace engine {

// Both decode with the buffers of `buffers`, reused from window to window.
TranscriptionResult runTranscription(const Model &model, std::span<const float> samples,
                                     const DecodingOptions &options, WorkspaceBuffers &buffers,
                                     const std::atomic<bool> *cancel);

// Decodes the windows of an input that may still grow (see
// WhisperEngine::transcribeWindows).
void runWindows(const Model &model, std::span<const float> samples, std::size_t first, bool complete,
                const DecodingOptions &options, TranscriptionProgress &progress, WorkspaceBuffers &buffers,
                const std::atomic<bool> *cancel);

std::pair<std::string, float> runLanguageDetection(const Model &model, std::span<const float> samples,
                                                   const std::atomic<bool> *cancel);

// UTF-8 bytes of `text` over the bytes of its zlib-compressed form.
float compressionRatio(const std::string &text);

// How many of `tokens` remain when a phrase they end with, repeated back to
// back at least `minCopies` times, is kept only once; tokens.size() when they
// end in no such repetition. Phrases of 1 to kMaxRepeatedPhrase tokens are
// looked for, the shortest first.
constexpr std::size_t kMaxRepeatedPhrase = 24;
std::size_t lengthWithoutRepeats(std::span<const int> tokens, int minCopies);

// How many of `tokens` remain when the text they end with, kMinEcho tokens
// or more, already stands earlier in them (a loop beginning its second
// copy) and is dropped; tokens.size() when they end in no such echo.
constexpr std::size_t kMinEcho = 4;
std::size_t lengthWithoutEcho(std::span<const int> tokens);

} // namespace engine
