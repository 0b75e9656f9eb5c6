#pragma once

// Which compute type a load asks for becomes which one the engine uses.
//
//   requested  CPU tier         used          why
//   auto       avx2 and above   int8_decoder  the encoder as stored (float16; bfloat16 where
//                                             the CPU multiplies it, see encoderComputeType),
//                                             the decoder int8 with a scale per 64 weights
//                                             and float16 cross-attention keys/values:
//                                             float32's transcripts on the accuracy clips
//                                             with the fewest bytes per token and the least
//                                             memory. int8 with a scale per row changes too
//                                             many transcripts for the accuracy test (with
//                                             VNNI too); float16 and bfloat16 keep them but
//                                             read more per token
//   auto       baseline         float32       no hardware float16 conversion (F16C)
//   float16    baseline         float32       the same
//   anything else               as asked      every type has a plain fallback

#include "ComputeType.h"
#include "cpu/CpuIsa.h"

namespace engine::cpu {

ComputeType resolveComputeType(ComputeType requested, IsaTier tier);

// The same for this process's tier.
ComputeType resolveComputeType(ComputeType requested);

// The type the encoder's weights are kept in for a resolved type: int8_decoder
// keeps them as stored (float16) where batches run at float32's rate, and as
// bfloat16 where the CPU multiplies bfloat16 itself (AVX-512 BF16, AMX), at
// two to three times that rate; every other type is its own.
ComputeType encoderComputeType(ComputeType used);

} // namespace engine::cpu
