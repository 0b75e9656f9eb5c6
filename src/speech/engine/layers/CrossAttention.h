#pragma once

#include "CrossKeysValues.h"
#include "Linear.h"
#include "Scratch.h"

#include <atomic>
#include <string>

namespace engine {

class WeightReader;

// Multi-head attention of the decoder's rows over the encoder output:
// query (`scope`/linear_0), fused key/value (`scope`/linear_1 [2d][d],
// computed once per window) and output projection (`scope`/linear_2).
// The key/value weights come from `batchWeights`: they only ever multiply a
// whole window, a batch like the encoder's, and may be kept like its weights.
class CrossAttention {
public:
    CrossAttention() = default;
    CrossAttention(WeightReader &weights, const std::string &scope, int d, int heads, WeightReader &batchWeights);

    // The keys and values of the encoder output [frames][d], in the type
    // `keysValues.half` asks for.
    void keysValues(const float *encoderOut, int frames, CrossKeysValues &keysValues, Scratch &scratch,
                    const std::atomic<bool> *cancel) const;
    // Rows attending over those keys and values. `out` may be `x`.
    void forward(const float *x, int rows, float *out, Scratch &scratch, const CrossKeysValues &keysValues,
                 int frames) const;

private:
    Linear m_query, m_keyValue, m_out;
    int m_d = 0, m_heads = 0;
};

} // namespace engine
