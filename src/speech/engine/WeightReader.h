#pragma once

// Takes the weights out of a model file, checking each one's shape: what the
// layers are built from. Each tensor is moved out, so the file's copy is
// freed as the model is built.

#include "ComputeType.h"
#include "ModelFile.h"
#include "WeightMatrix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class WeightReader {
public:
    // Matrices are kept in the data type of `compute` (resolved, not automatic).
    explicit WeightReader(ModelFile &file, ComputeType compute = ComputeType::float16)
        : m_file(file), m_compute(compute)
    {
    }

    // The tensor `name`, which must have exactly `shape`. Throws badFormat.
    Tensor tensor(const std::string &name, const std::vector<std::uint32_t> &shape);
    // Its values as float32.
    std::vector<float> values(const std::string &name, const std::vector<std::uint32_t> &shape);
    // The [out][in] matrix `name` in the compute type's data type: float16
    // keeps it as stored (WeightMatrix::fromTensor), int8 keeps stored int8
    // and quantizes the rest per row, bfloat16 rounds, float32 expands.
    // `shape` is the stored one when it is not [out][in]: convolutions, which
    // stay as stored in every type but float32.
    WeightMatrix matrix(const std::string &name, int out, int in, std::vector<std::uint32_t> shape = {});

    const ModelFile &file() const { return m_file; }

    // "[a, b, c]"
    static std::string shapeText(const std::vector<std::uint32_t> &dims);

private:
    ModelFile &m_file;
    ComputeType m_compute;
};

} // namespace engine
