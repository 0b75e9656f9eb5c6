#include "Linear.h"

#include "Cancellation.h"
#include "Kernels.h"
#include "WeightReader.h"

namespace engine {

Linear::Linear(WeightReader &weights, const std::string &scope, int out, int in, bool bias,
               std::vector<std::uint32_t> shape)
    : m_weight(weights.matrix(scope + "/weight", out, in, std::move(shape)))
{
    if (bias)
        m_bias = weights.values(scope + "/bias", {std::uint32_t(out)});
}

void Linear::forward(const float *x, int rows, float *y, const std::atomic<bool> *cancel) const
{
    checkCancel(cancel);
    kernels::linear(x, rows, m_weight, m_bias.empty() ? nullptr : m_bias.data(), y, cancel);
    checkCancel(cancel);
}

} // namespace engine
