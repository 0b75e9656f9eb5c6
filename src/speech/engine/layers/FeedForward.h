#pragma once

#include "Linear.h"
#include "Scratch.h"

#include <atomic>
#include <string>

namespace engine {

class WeightReader;

// Two products with GELU between them: `scope`/linear_0 [4d][d] and
// `scope`/linear_1 [d][4d].
class FeedForward {
public:
    FeedForward() = default;
    FeedForward(WeightReader &weights, const std::string &scope, int d);

    // `out` may be `x`.
    void forward(const float *x, int rows, float *out, Scratch &scratch,
                 const std::atomic<bool> *cancel = nullptr) const;

private:
    Linear m_up, m_down;
};

} // namespace engine
