#pragma once

#include "Linear.h"
#include "Scratch.h"

#include <atomic>
#include <string>

namespace engine {

class WeightReader;

// Multi-head self-attention with fused query/key/value projection
// (`scope`/linear_0 [3d][d]) and output projection (`scope`/linear_1).
class SelfAttention {
public:
    // The keys and values of the tokens before these, [past][d] each, with
    // room for the new ones after them.
    struct Cache {
        float *keys;
        float *values;
        int past;
    };

    SelfAttention() = default;
    SelfAttention(WeightReader &weights, const std::string &scope, int d, int heads);

    // Every row attends to every row (the encoder). `out` may be `x`.
    void forward(const float *x, int rows, float *out, Scratch &scratch, const std::atomic<bool> *cancel) const;
    // Rows after `cache.past` cached ones, each seeing itself and those
    // before it (the decoder); their keys and values join the cache. `out`
    // may be `x`.
    void forward(const float *x, int rows, float *out, Scratch &scratch, const Cache &cache) const;

private:
    Linear m_qkv, m_out;
    int m_d = 0, m_heads = 0;
};

} // namespace engine
