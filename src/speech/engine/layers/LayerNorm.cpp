#include "LayerNorm.h"

#include "Kernels.h"
#include "WeightReader.h"

namespace engine {

LayerNorm::LayerNorm(WeightReader &weights, const std::string &scope, int d)
    : m_gamma(weights.values(scope + "/gamma", {std::uint32_t(d)}))
    , m_beta(weights.values(scope + "/beta", {std::uint32_t(d)}))
{
}

void LayerNorm::forward(const float *x, int rows, float *out) const
{
    kernels::layerNorm(x, rows, width(), m_gamma.data(), m_beta.data(), out);
}

} // namespace engine
