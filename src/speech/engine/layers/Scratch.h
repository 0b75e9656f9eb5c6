#pragma once

// Working buffers of the layers' forward passes, kept by a caller and reused
// from call to call: each grows to the largest size asked of it and never
// shrinks, so once the largest window has been seen nothing is allocated.
// Their contents are not kept from one use to the next.

#include <cstddef>
#include <vector>

namespace engine {

struct Scratch {
    std::vector<float> residual;  // [rows][d]: the stream the blocks add to
    std::vector<float> normed;    // [rows][d]: a block's normalised input, then its sublayer's output
    std::vector<float> projected; // [rows][3d]: queries, keys and values
    std::vector<float> attended;  // [rows][d]: attention output before its projection
    std::vector<float> hidden;    // [rows][4d]: the feed-forward's inner layer
    std::vector<float> keysValues; // [frames][2d]: cross-attention keys and values in float32 on their way
                                   // to or from float16

    // `buffer` holding at least `size` values.
    static float *take(std::vector<float> &buffer, std::size_t size)
    {
        if (buffer.size() < size)
            buffer.resize(size);
        return buffer.data();
    }

    std::size_t bytes() const
    {
        return (residual.capacity() + normed.capacity() + projected.capacity() + attended.capacity() +
                hidden.capacity() + keysValues.capacity()) *
               sizeof(float);
    }
};

} // namespace engine
