#include "CrossAttention.h"

#include "Kernels.h"
#include "WeightReader.h"
#include "cpu/LowPrecision.h"
#include "cpu/ParallelFor.h"

namespace engine {

CrossAttention::CrossAttention(WeightReader &weights, const std::string &scope, int d, int heads,
                               WeightReader &batchWeights)
    : m_query(weights, scope + "/linear_0", d, d)
    , m_keyValue(batchWeights, scope + "/linear_1", 2 * d, d)
    , m_out(weights, scope + "/linear_2", d, d)
    , m_d(d)
    , m_heads(heads)
{
}

void CrossAttention::keysValues(const float *encoderOut, int frames, CrossKeysValues &keysValues, Scratch &scratch,
                                const std::atomic<bool> *cancel) const
{
    const std::size_t size = std::size_t(frames) * 2 * std::size_t(m_d);
    if (!keysValues.half) {
        keysValues.floats.resize(size);
        m_keyValue.forward(encoderOut, frames, keysValues.floats.data(), cancel);
        return;
    }
    float *wide = Scratch::take(scratch.keysValues, size);
    m_keyValue.forward(encoderOut, frames, wide, cancel);
    keysValues.halves.resize(size);
    cpu::parallelFor(size, std::size_t(1) << 16, [&](std::size_t b, std::size_t e) {
        cpu::floatToHalf(wide + b, keysValues.halves.data() + b, e - b);
    });
}

void CrossAttention::forward(const float *x, int rows, float *out, Scratch &scratch, const CrossKeysValues &kv,
                             int frames) const
{
    const int d = m_d;
    float *q = Scratch::take(scratch.projected, std::size_t(rows) * 3 * d);
    float *att = Scratch::take(scratch.attended, std::size_t(rows) * d);
    m_query.forward(x, rows, q);
    if (!kv.half) {
        kernels::attention(q, d, kv.floats.data(), kv.floats.data() + d, 2 * d, rows, frames, m_heads, -1, att, d);
    } else if (rows == 1) {
        kernels::attentionOneQuery(q, kv.halves.data(), kv.halves.data() + d, 2 * d, frames, m_heads, att);
    } else {
        // Several rows (a prompt) are a batch: through float32 and the
        // library's products, as for float32 keys and values.
        const std::size_t size = std::size_t(frames) * 2 * std::size_t(d);
        float *wide = Scratch::take(scratch.keysValues, size);
        cpu::parallelFor(size, std::size_t(1) << 16, [&](std::size_t b, std::size_t e) {
            kernels::halfToFloat(kv.halves.data() + b, wide + b, e - b);
        });
        kernels::attention(q, d, wide, wide + d, 2 * d, rows, frames, m_heads, -1, att, d);
    }
    m_out.forward(att, rows, out);
}

} // namespace engine
