#include "Conv1d.h"

#include "WeightReader.h"

namespace engine {

Conv1d::Conv1d(WeightReader &weights, const std::string &scope, int outChannels, int inChannels, int stride)
    : m_product(weights, scope, outChannels, inChannels * 3, true,
                {std::uint32_t(outChannels), std::uint32_t(inChannels), 3})
    , m_inChannels(inChannels)
    , m_stride(stride)
{
}

void Conv1d::forward(const float *x, int frames, std::size_t channelStride, std::size_t frameStride, float *y,
                     std::vector<float> &columns, const std::atomic<bool> *cancel) const
{
    const int n = positions(frames);
    const int channels = m_inChannels;
    // columns[t][c][k] = x at channel c, frame stride · t + k - 1 (0 outside).
    columns.assign(std::size_t(n) * channels * 3, 0.0f);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) {
            const int src = m_stride * t + k - 1;
            if (src < 0 || src >= frames)
                continue;
            const float *in = x + std::size_t(src) * frameStride;
            float *out = columns.data() + std::size_t(t) * channels * 3 + k;
            for (int c = 0; c < channels; ++c)
                out[std::size_t(c) * 3] = in[std::size_t(c) * channelStride];
        }
    m_product.forward(columns.data(), n, y, cancel);
}

} // namespace engine
