#include "SelfAttention.h"

#include "Kernels.h"
#include "WeightReader.h"

#include <algorithm>

namespace engine {

SelfAttention::SelfAttention(WeightReader &weights, const std::string &scope, int d, int heads)
    : m_qkv(weights, scope + "/linear_0", 3 * d, d)
    , m_out(weights, scope + "/linear_1", d, d)
    , m_d(d)
    , m_heads(heads)
{
}

void SelfAttention::forward(const float *x, int rows, float *out, Scratch &scratch,
                            const std::atomic<bool> *cancel) const
{
    const int d = m_d;
    float *qkv = Scratch::take(scratch.projected, std::size_t(rows) * 3 * d);
    float *att = Scratch::take(scratch.attended, std::size_t(rows) * d);
    m_qkv.forward(x, rows, qkv, cancel);
    kernels::attention(qkv, 3 * d, qkv + d, qkv + 2 * d, 3 * d, rows, rows, m_heads, -1, att, d, cancel);
    m_out.forward(att, rows, out, cancel);
}

void SelfAttention::forward(const float *x, int rows, float *out, Scratch &scratch, const Cache &cache) const
{
    const int d = m_d;
    const int p = cache.past;
    float *qkv = Scratch::take(scratch.projected, std::size_t(rows) * 3 * d);
    float *att = Scratch::take(scratch.attended, std::size_t(rows) * d);
    m_qkv.forward(x, rows, qkv);
    for (int i = 0; i < rows; ++i) {
        std::copy_n(qkv + std::size_t(i) * 3 * d + d, d, cache.keys + std::size_t(p + i) * d);
        std::copy_n(qkv + std::size_t(i) * 3 * d + 2 * d, d, cache.values + std::size_t(p + i) * d);
    }
    kernels::attention(qkv, 3 * d, cache.keys, cache.values, d, rows, p + rows, m_heads, p, att, d);
    m_out.forward(att, rows, out);
}

} // namespace engine
