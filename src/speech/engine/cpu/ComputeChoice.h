#pragma once

// Which compute type a load asks for becomes which one the engine uses.
//
//   requested  CPU tier         used       why
//   auto       avx2 and above   float16    the weights as stored (the catalog's files are
//                                          float16): float32's transcripts at half its bytes
//                                          per token. int8 with a scale per row changed 5 of
//                                          15 base transcripts, beyond the 1 in 10 the accuracy
//                                          test allows. int8_decoder (a scale per 64 weights,
//                                          float16 cross-attention keys/values) keeps the file
//                                          transcripts here and is faster per token, but the
//                                          test clips differ from build tree to build tree
//                                          (sox dithers them at random) and with it two of
//                                          four trees flipped a near-tie in an exact-text
//                                          test, so it waits for repeatable clips.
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
