#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// One decoder layer's cross-attention keys and values for a window:
// [frames][2d], a row's keys then its values. Every decoded token reads all
// of them, so a model whose decoder works at low precision keeps them as
// float16 (`half`), half the bytes per token and of the window's memory.
struct CrossKeysValues {
    bool half = false;
    std::vector<float> floats;          // when !half
    std::vector<std::uint16_t> halves;  // when half

    std::size_t bytes() const
    {
        return floats.capacity() * sizeof(float) + halves.capacity() * sizeof(std::uint16_t);
    }
};

} // namespace engine
