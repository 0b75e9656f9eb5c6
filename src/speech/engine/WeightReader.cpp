#include "WeightReader.h"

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
    if (shape.empty())
        shape = {std::uint32_t(out), std::uint32_t(in)};
    return WeightMatrix::fromTensor(tensor(name, shape), out, in);
}

} // namespace engine
