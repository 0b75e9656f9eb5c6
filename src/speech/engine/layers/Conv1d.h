#pragma once

#include "Linear.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace engine {

class WeightReader;

// A 1-D convolution with kernel width 3 and padding 1 (the encoder's two),
// run as one matrix product over the unfolded input.
class Conv1d {
public:
    Conv1d() = default;
    // `scope`/weight [outChannels][inChannels][3] and `scope`/bias.
    Conv1d(WeightReader &weights, const std::string &scope, int outChannels, int inChannels, int stride);

    // Output positions for `frames` input frames.
    int positions(int frames) const { return (frames - 1) / m_stride + 1; }

    // y[positions(frames)][outChannels] from the input value of channel c at
    // frame t, x[c · channelStride + t · frameStride]; `columns` holds the
    // unfolded input.
    void forward(const float *x, int frames, std::size_t channelStride, std::size_t frameStride, float *y,
                 std::vector<float> &columns, const std::atomic<bool> *cancel) const;

private:
    Linear m_product; // [out][in · 3]
    int m_inChannels = 0;
    int m_stride = 1;
};

} // namespace engine
