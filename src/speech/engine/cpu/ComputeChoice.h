#pragma once

// Which compute type a load asks for becomes which one the engine uses.
//
//   requested  CPU tier         used       why
//   auto       avx2 and above   int8_decoder  the encoder's weights as stored (float16), the
//                                          decoder's int8 with a scale per 64 weights: the
//                                          file transcripts of float16 (tiny.en 10/10, base
//                                          12/13 clips with speech, equal word error rate)
//                                          at a quarter of float32's bytes per token, and the
//                                          smallest memory. int8 with a scale per row changed
//                                          5 of 15 base transcripts (2-3 of 12 tiny.en),
//                                          beyond the 1 in 10 the accuracy test allows.
//                                          bfloat16 keeps the transcripts but is no faster
//                                          than float16 without AVX-512 BF16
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
