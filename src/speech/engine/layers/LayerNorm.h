#pragma once

#include <string>
#include <vector>

namespace engine {

class WeightReader;

// out = (x - mean) / sqrt(var + 1e-5) · gamma + beta over each row of d values.
class LayerNorm {
public:
    LayerNorm() = default;
    // `scope`/gamma and `scope`/beta, [d] each.
    LayerNorm(WeightReader &weights, const std::string &scope, int d);

    void forward(const float *x, int rows, float *out) const;
    int width() const { return int(m_gamma.size()); }

private:
    std::vector<float> m_gamma, m_beta;
};

} // namespace engine
