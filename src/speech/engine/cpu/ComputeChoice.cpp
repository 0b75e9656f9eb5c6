#include "ComputeChoice.h"

#include "DnnlMatmul.h"

namespace engine::cpu {

ComputeType resolveComputeType(ComputeType requested, IsaTier tier)
{
    switch (requested) {
    case ComputeType::automatic: return tier >= IsaTier::avx2 ? ComputeType::int8Decoder : ComputeType::float32;
    case ComputeType::float16: return tier >= IsaTier::avx2 ? ComputeType::float16 : ComputeType::float32;
    case ComputeType::float32:
    case ComputeType::int8:
    case ComputeType::bfloat16:
    case ComputeType::int8Decoder: return requested;
    }
    return ComputeType::float32;
}

ComputeType resolveComputeType(ComputeType requested) { return resolveComputeType(requested, isaTier()); }

ComputeType encoderComputeType(ComputeType used)
{
    if (used != ComputeType::int8Decoder)
        return used;
    return dnnlBfloat16Available() ? ComputeType::bfloat16 : ComputeType::float16;
}

} // namespace engine::cpu
