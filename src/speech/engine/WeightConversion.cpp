#include "WeightConversion.h"

#include "cpu/LowPrecision.h"

#include <vector>

namespace engine {

DataType weightTypeFor(ComputeType type)
{
    switch (type) {
    case ComputeType::float16: return DataType::float16;
    case ComputeType::int8: return DataType::int8;
    case ComputeType::bfloat16: return DataType::bfloat16;
    case ComputeType::int8Decoder: return DataType::int8Groups;
    case ComputeType::automatic:
    case ComputeType::float32: break;
    }
    return DataType::float32;
}

WeightMatrix convertWeights(WeightMatrix &&w, DataType type)
{
    if (w.type == type || w.empty())
        return std::move(w);
    const std::size_t in = std::size_t(w.in), count = std::size_t(w.out) * in;
    std::vector<float> row(in);
    switch (type) {
    case DataType::float32: {
        std::vector<float> values(count);
        for (int o = 0; o < w.out; ++o)
            w.row(o, values.data() + std::size_t(o) * in);
        return WeightMatrix::float32(w.out, w.in, std::move(values));
    }
    case DataType::float16:
    case DataType::bfloat16: {
        std::vector<std::uint16_t> bits(count);
        for (int o = 0; o < w.out; ++o) {
            w.row(o, row.data());
            if (type == DataType::float16)
                cpu::floatToHalf(row.data(), bits.data() + std::size_t(o) * in, in);
            else
                cpu::floatToBfloat16(row.data(), bits.data() + std::size_t(o) * in, in);
        }
        return type == DataType::float16 ? WeightMatrix::float16(w.out, w.in, std::move(bits))
                                         : WeightMatrix::bfloat16(w.out, w.in, std::move(bits));
    }
    case DataType::int8: {
        std::vector<std::int8_t> q(count);
        std::vector<float> scale(std::size_t(w.out));
        for (int o = 0; o < w.out; ++o) {
            w.row(o, row.data());
            cpu::quantizeRows(row.data(), 1, w.in, w.in, q.data() + std::size_t(o) * in, scale.data() + o);
        }
        return WeightMatrix::int8(w.out, w.in, std::move(q), std::move(scale));
    }
    case DataType::int8Groups: {
        // Rows that are not whole groups, and weights the file stores as
        // int8 already (quantizing them again could only add error), are
        // kept as they are.
        if (w.in % kInt8Group != 0 || w.type == DataType::int8)
            return std::move(w);
        const int groups = w.in / kInt8Group;
        std::vector<std::int8_t> q(count);
        std::vector<float> scale(std::size_t(w.out) * std::size_t(groups));
        for (int o = 0; o < w.out; ++o) {
            w.row(o, row.data());
            // Each group of a row quantized as a row of its own.
            cpu::quantizeRows(row.data(), groups, kInt8Group, kInt8Group, q.data() + std::size_t(o) * in,
                              scale.data() + std::size_t(o) * std::size_t(groups));
        }
        return WeightMatrix::int8Groups(w.out, w.in, std::move(q), std::move(scale));
    }
    }
    return std::move(w);
}

} // namespace engine
