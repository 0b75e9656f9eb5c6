#include "WeightReader.h"

#include "WeightConversion.h"

#include "EngineError.h"

namespace engine {

std::string WeightReader::shapeText(const std::vector<std::uint32_t> &dims)
{
    std::string s = "[";
    for (std::size_t i = 0; i < dims.size(); ++i)
        s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + "]";
}

Tensor WeightReader::tensor(const std::string &name, const std::vector<std::uint32_t> &shape)
{
    Tensor t = m_file.take(name);
    if (t.dims != shape)
        throw EngineError(EngineError::Kind::badFormat, m_file.path,
                          "variable " + name + " has shape " + shapeText(t.dims) + ", expected " + shapeText(shape));
    return t;
}

std::vector<float> WeightReader::values(const std::string &name, const std::vector<std::uint32_t> &shape)
{
    Tensor t = tensor(name, shape);
    t.expand();
    return std::move(t.data);
}

WeightMatrix WeightReader::matrix(const std::string &name, int out, int in, std::vector<std::uint32_t> shape)
{
    const bool convolution = !shape.empty();
    if (shape.empty())
        shape = {std::uint32_t(out), std::uint32_t(in)};
    WeightMatrix w = WeightMatrix::fromTensor(tensor(name, shape), out, in);
    if (m_compute == ComputeType::float32 || (!convolution && m_compute != ComputeType::float16)) {
        w = convertWeights(std::move(w), weightTypeFor(m_compute));
        w.quantizedInput = m_compute == ComputeType::int8;
    }
    return w;
}

} // namespace engine
