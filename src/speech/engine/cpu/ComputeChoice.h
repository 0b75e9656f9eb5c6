#pragma once

// Which compute type a load asks for becomes which one the engine uses.
//
//   requested  CPU tier         used       why
//   auto       avx2 and above   int8       oneDNN's int8 kernels (AVX2, VNNI, AMX) and our
//                                          int8 token loops read a quarter of float32's bytes;
//                                          its transcripts keep to float32's (accuracy test)
//   auto       baseline         float32    no vector loops for the smaller types
//   float16    baseline         float32    no hardware conversion (F16C) to keep up
//   anything else               as asked   every type has a plain fallback

#include "ComputeType.h"
#include "cpu/CpuIsa.h"

namespace engine::cpu {

ComputeType resolveComputeType(ComputeType requested, IsaTier tier);

// The same for this process's tier.
ComputeType resolveComputeType(ComputeType requested);

} // namespace engine::cpu
