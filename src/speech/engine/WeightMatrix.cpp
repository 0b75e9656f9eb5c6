#include "WeightMatrix.h"

#include "Kernels.h"
#include "ModelFile.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

WeightMatrix shaped(DataType type, int out, int in)
{
    WeightMatrix w;
    w.type = type;
    w.out = out;
    w.in = in;
    return w;
}

} // namespace

WeightMatrix WeightMatrix::float32(int out, int in, std::vector<float> values)
{
    WeightMatrix w = shaped(DataType::float32, out, in);
    w.values = std::move(values);
    return w;
}

WeightMatrix WeightMatrix::float16(int out, int in, std::vector<std::uint16_t> bits)
{
    WeightMatrix w = shaped(DataType::float16, out, in);
    w.half = std::move(bits);
    return w;
}

WeightMatrix WeightMatrix::bfloat16(int out, int in, std::vector<std::uint16_t> bits)
{
    WeightMatrix w = shaped(DataType::bfloat16, out, in);
    w.half = std::move(bits);
    return w;
}

WeightMatrix WeightMatrix::int8(int out, int in, std::vector<std::int8_t> q8, std::vector<float> rowScale)
{
    WeightMatrix w = shaped(DataType::int8, out, in);
    w.q8 = std::move(q8);
    w.rowScale = std::move(rowScale);
    return w;
}

WeightMatrix WeightMatrix::int8Groups(int out, int in, std::vector<std::int8_t> q8, std::vector<float> groupScale)
{
    WeightMatrix w = shaped(DataType::int8Groups, out, in);
    w.q8 = std::move(q8);
    w.groupScale = std::move(groupScale);
    return w;
}

WeightMatrix WeightMatrix::fromTensor(Tensor &&t, int out, int in)
{
    if (!t.half.empty() && kernels::halfWeights())
        return float16(out, in, std::move(t.half));
    if (!t.q8.empty())
        return int8(out, in, std::move(t.q8), std::move(t.rowScale));
    t.expand();
    return float32(out, in, std::move(t.data));
}

void WeightMatrix::row(int o, float *dst) const
{
    const std::size_t at = std::size_t(o) * std::size_t(in);
    switch (type) {
    case DataType::float32:
        std::copy_n(values.data() + at, in, dst);
        break;
    case DataType::float16:
        kernels::halfToFloat(half.data() + at, dst, std::size_t(in));
        break;
    case DataType::bfloat16:
        kernels::bfloat16ToFloat(half.data() + at, dst, std::size_t(in));
        break;
    case DataType::int8:
        kernels::int8ToFloat(q8.data() + at, rowScale[std::size_t(o)], dst, std::size_t(in));
        break;
    case DataType::int8Groups: {
        const float *scale = groupScale.data() + std::size_t(o) * std::size_t(in / kInt8Group);
        for (int g = 0; g < in / kInt8Group; ++g)
            kernels::int8ToFloat(q8.data() + at + std::size_t(g) * kInt8Group, scale[g], dst + g * kInt8Group,
                                 kInt8Group);
        break;
    }
    }
}

std::size_t WeightMatrix::bytes() const
{
    return values.size() * sizeof(float) + half.size() * sizeof(std::uint16_t) + q8.size() +
           (rowScale.size() + groupScale.size()) * sizeof(float);
}

const char *dataTypeName(DataType type)
{
    switch (type) {
    case DataType::float32: return "float32";
    case DataType::float16: return "float16";
    case DataType::bfloat16: return "bfloat16";
    case DataType::int8: return "int8";
    case DataType::int8Groups: return "int8 (groups)";
    }
    return "unknown";
}

} // namespace engine
