#include "FeedForward.h"

#include "Kernels.h"
#include "WeightReader.h"

namespace engine {

FeedForward::FeedForward(WeightReader &weights, const std::string &scope, int d)
    : m_up(weights, scope + "/linear_0", 4 * d, d), m_down(weights, scope + "/linear_1", d, 4 * d)
{
}

void FeedForward::forward(const float *x, int rows, float *out, Scratch &scratch,
                          const std::atomic<bool> *cancel) const
{
    const std::size_t size = std::size_t(rows) * std::size_t(m_up.out());
    float *hidden = Scratch::take(scratch.hidden, size);
    m_up.forward(x, rows, hidden, cancel);
    kernels::gelu(hidden, size);
    m_down.forward(hidden, rows, out, cancel);
}

} // namespace engine
