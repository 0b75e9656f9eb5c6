#pragma once

// The block every layer of the network is made of: x += sublayer(norm(x)),
// the norm at `scope`/layer_norm and the sublayer built from `scope`.

#include "Kernels.h"
#include "LayerNorm.h"
#include "Scratch.h"

#include <cstddef>
#include <string>
#include <utility>

namespace engine {

class WeightReader;

template <typename Sublayer> class PreNormResidual {
public:
    PreNormResidual() = default;
    template <typename... Args>
    PreNormResidual(WeightReader &weights, const std::string &scope, int d, Args &&...args)
        : m_norm(weights, scope + "/layer_norm", d), m_sublayer(weights, scope, d, std::forward<Args>(args)...)
    {
    }

    // x[rows][d] += sublayer(norm(x)); `args` go to the sublayer's forward
    // after the scratch buffers.
    template <typename... Args> void forward(float *x, int rows, Scratch &scratch, Args &&...args) const
    {
        const std::size_t size = std::size_t(rows) * std::size_t(m_norm.width());
        float *h = Scratch::take(scratch.normed, size);
        m_norm.forward(x, rows, h);
        m_sublayer.forward(h, rows, h, scratch, std::forward<Args>(args)...);
        kernels::add(x, h, size);
    }

    const Sublayer &sublayer() const { return m_sublayer; }

private:
    LayerNorm m_norm;
    Sublayer m_sublayer;
};

} // namespace engine
