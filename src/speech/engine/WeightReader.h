#pragma once

// Takes the weights out of a model file, checking each one's shape: what the
// layers are built from. Each tensor is moved out, so the file's copy is
// freed as the model is built.

#include "ModelFile.h"
#include "WeightMatrix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class WeightReader {
public:
    explicit WeightReader(ModelFile &file) : m_file(file) {}

    // The tensor `name`, which must have exactly `shape`. Throws badFormat.
    Tensor tensor(const std::string &name, const std::vector<std::uint32_t> &shape);
    // Its values as float32.
    std::vector<float> values(const std::string &name, const std::vector<std::uint32_t> &shape);
    // The [out][in] matrix `name`, kept as stored (WeightMatrix::fromTensor).
    // `shape` is the stored one when it is not [out][in] (convolutions).
    WeightMatrix matrix(const std::string &name, int out, int in, std::vector<std::uint32_t> shape = {});

    const ModelFile &file() const { return m_file; }

    // "[a, b, c]"
    static std::string shapeText(const std::vector<std::uint32_t> &dims);

private:
    ModelFile &m_file;
};

} // namespace engine
