#pragma once

// The instruction-set dispatch point: what this CPU (and its OS) offers the
// engine's own vector loops and OpenBLAS's kernel family, read once. Every
// choice of a loop per instruction set goes through cpuFeatures().

namespace engine::cpu {

struct CpuFeatures {
    bool avx2 = false;   // AVX2 with FMA: the vector loops of Avx2Loops
    bool f16c = false;   // float16 conversion in hardware (with AVX2): weights kept as float16
    bool avx512 = false; // AVX-512 F, BW, DQ and VL: OpenBLAS's SkylakeX kernels
};

const CpuFeatures &cpuFeatures();

} // namespace engine::cpu
