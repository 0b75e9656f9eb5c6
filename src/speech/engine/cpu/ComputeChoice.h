#pragma once

// Which compute type a load asks for becomes which one the engine uses.
//
//   requested  CPU tier         used       why
//   auto       avx2 and above   int8_decoder  the encoder as stored (the catalog's files are
//                                          float16), the decoder in int8 with a scale per
//                                          64 weights: a quarter of float32's bytes per token
//                                          at float32's transcripts (the accuracy test). int8
//                                          with a scale per row changed 5 of 15 base
//                                          transcripts (2-3 of 12 tiny.en), beyond the 1 in 10
//                                          the test allows, and is no faster on the encoder's
//                                          batches without exact int8 products (VNNI/AMX);
//                                          bfloat16 keeps them but is no faster than float16
//                                          without AVX-512 BF16
//   auto       baseline         float32    no hardware float16 conversion (F16C)
//   float16    baseline         float32    the same
//   anything else               as asked   every type has a plain fallback

#include "ComputeType.h"
#include "cpu/CpuIsa.h"

namespace engine::cpu {

ComputeType resolveComputeType(ComputeType requested, IsaTier tier);

// The same for this process's tier.
ComputeType resolveComputeType(ComputeType requested);

} // namespace engine::cpu
