#include "ComputeType.h"

namespace engine {

std::optional<ComputeType> parseComputeType(std::string_view name)
{
    for (const ComputeType type : {ComputeType::automatic, ComputeType::float32, ComputeType::float16,
                                   ComputeType::int8, ComputeType::bfloat16, ComputeType::int8Decoder})
        if (name == computeTypeName(type))
            return type;
    return std::nullopt;
}

const char *computeTypeName(ComputeType type)
{
    switch (type) {
    case ComputeType::automatic: return "auto";
    case ComputeType::float32: return "float32";
    case ComputeType::float16: return "float16";
    case ComputeType::int8: return "int8";
    case ComputeType::bfloat16: return "bfloat16";
    case ComputeType::int8Decoder: return "int8_decoder";
    }
    return "auto";
}

} // namespace engine
