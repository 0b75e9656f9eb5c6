#pragma once

#include "WeightMatrix.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class WeightReader;

// y = x · Wᵀ + b, W [out][in] in the type it is kept in.
class Linear {
public:
    Linear() = default; // no weights
    // `scope`/weight and, with `bias`, `scope`/bias. `shape` is the stored
    // shape of the weight when it is not [out][in] (convolutions).
    Linear(WeightReader &weights, const std::string &scope, int out, int in, bool bias = true,
           std::vector<std::uint32_t> shape = {});

    // y[rows][out] = x[rows][in] · Wᵀ + b. With `cancel`, large batches
    // check it between blocks and throw EngineError{cancelled} once set.
    void forward(const float *x, int rows, float *y, const std::atomic<bool> *cancel = nullptr) const;

    const WeightMatrix &weight() const { return m_weight; }
    bool empty() const { return m_weight.empty(); }
    int out() const { return m_weight.out; }
    int in() const { return m_weight.in; }

private:
    WeightMatrix m_weight;
    std::vector<float> m_bias; // [out] or empty
};

} // namespace engine
