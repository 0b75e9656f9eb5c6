#pragma once

// The number types the engine computes in, as a caller names them.

#include <optional>
#include <string_view>

namespace engine {

enum class ComputeType {
    automatic, // the fastest type that keeps the transcripts (see docs/speech-engine.md)
    float32,   // every weight as float32
    float16,   // weights kept as float16 (as the catalog's files store them), float32 arithmetic
    int8,      // int8 weights with a scale per row, activations quantized per row on the fly
    bfloat16,  // bfloat16 weights (and batched activations where the CPU multiplies them natively)
    // The decoder's weights int8 with a scale per 64 weights, the encoder's
    // as stored (float16), or bfloat16 where the CPU multiplies bfloat16
    // itself; batches then run in bfloat16, the rest in float32. The
    // decoder's per-token products read half of float16's bytes, and its
    // transcripts stay float32's (see docs/speech-engine.md).
    int8Decoder,
};

// "auto", "float32", "float16", "int8", "bfloat16", "int8_decoder"; nothing
// for any other name.
std::optional<ComputeType> parseComputeType(std::string_view name);

// The name parseComputeType() reads back ("auto" for automatic).
const char *computeTypeName(ComputeType type);

} // namespace engine
