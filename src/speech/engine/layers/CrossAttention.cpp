#include "CrossAttention.h"

#include "Kernels.h"
#include "WeightReader.h"

namespace engine {

CrossAttention::CrossAttention(WeightReader &weights, const std::string &scope, int d, int heads)
    : m_query(weights, scope + "/linear_0", d, d)
    , m_keyValue(weights, scope + "/linear_1", 2 * d, d)
    , m_out(weights, scope + "/linear_2", d, d)
    , m_d(d)
    , m_heads(heads)
{
}

void CrossAttention::keysValues(const float *encoderOut, int frames, float *keysValues,
                                const std::atomic<bool> *cancel) const
{
    m_keyValue.forward(encoderOut, frames, keysValues, cancel);
}

void CrossAttention::forward(const float *x, int rows, float *out, Scratch &scratch, const float *kv,
                             int frames) const
{
    const int d = m_d;
    float *q = Scratch::take(scratch.projected, std::size_t(rows) * 3 * d);
    float *att = Scratch::take(scratch.attended, std::size_t(rows) * d);
    m_query.forward(x, rows, q);
    kernels::attention(q, d, kv, kv + d, 2 * d, rows, frames, m_heads, -1, att, d);
    m_out.forward(att, rows, out);
}

} // namespace engine
