#pragma once

// One matrix of weights, [out][in], in the data type it is kept in. The
// kernels dispatch on `type` (kernels::linear); everything else sees rows of
// float32 through row().

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct Tensor;

enum class DataType {
    float32,  // values
    float16,  // half: IEEE half-precision bits
    bfloat16, // half: the upper 16 bits of each float32
    int8,     // q8 with W[o][i] = q8[o][i] · rowScale[o]
    // q8 with W[o][i] = q8[o][i] · groupScale[o][i / kInt8Group]: a scale per
    // 64 weights keeps the decoder's transcripts where one per row does not.
    int8Groups,
    // A form packed for a matrix library would be one more type here, with
    // its storage as one more member below.
};

// Weights sharing one scale in DataType::int8Groups (a row's length must be a
// multiple of it).
constexpr int kInt8Group = 64;

struct WeightMatrix {
    DataType type = DataType::float32;
    int out = 0, in = 0;

    std::vector<float> values;        // float32
    std::vector<std::uint16_t> half;  // float16, bfloat16
    std::vector<std::int8_t> q8;      // int8
    std::vector<float> rowScale;      // int8: one per row
    std::vector<float> groupScale;    // int8Groups: in / kInt8Group per row
    // int8: the activations are quantized per row too and the products summed
    // in int32 (compute type int8, cpu::linearInt8); otherwise they stay
    // float32 against the int8 weights (an int8 file loaded as stored).
    bool quantizedInput = false;

    // The matrices of each type, from [out][in] values.
    static WeightMatrix float32(int out, int in, std::vector<float> values);
    static WeightMatrix float16(int out, int in, std::vector<std::uint16_t> bits);
    static WeightMatrix bfloat16(int out, int in, std::vector<std::uint16_t> bits);
    static WeightMatrix int8(int out, int in, std::vector<std::int8_t> q8, std::vector<float> rowScale);
    static WeightMatrix int8Groups(int out, int in, std::vector<std::int8_t> q8, std::vector<float> groupScale);

    // A tensor of the model file (any shape of out · in values) kept as
    // stored: float16 and int8 stay so (half or a quarter of the memory, and
    // the decoder's per-token products read that many fewer bytes), at no
    // loss against the file. float16 is expanded to float32 on a CPU that
    // cannot convert it in hardware.
    static WeightMatrix fromTensor(Tensor &&tensor, int out, int in);

    bool empty() const { return out == 0; }
    // Row o of W as float32.
    void row(int o, float *dst) const;
    // Bytes the weights take in memory.
    std::size_t bytes() const;
};

const char *dataTypeName(DataType type);

} // namespace engine
