#pragma once

// oneDNN's matrix products for the batched low-precision work (the encoder,
// prompts, the cross-attention keys and values): int8 × int8 into int32 and
// bfloat16 × bfloat16 into float32. oneDNN picks its kernels per CPU (AVX2,
// AVX-512, VNNI, AVX-512 BF16, AMX) up to the tier of isaTier(): its maximum
// instruction set is set from WISPEL_CPU_ISA before its first use.
//
// Every call runs on the calling thread with one OpenMP thread: the engine's
// WorkerPool spreads blocks of rows over the cores, so oneDNN's OpenMP team
// never spins against our workers (measured in docs/speech-engine.md).

#include <cstdint>

namespace engine::cpu {

// Whether the engine uses oneDNN for these types on this CPU and tier: a
// kernel of its own (not its slow reference loops) that computes exact sums
// of a probe at full scale. Without VNNI or AMX its int8 kernels add pairs
// of products in 16 bits, which saturates for 8-bit weights: those CPUs
// multiply int8 batches as float32 (OpenBLAS) instead. bfloat16 needs AVX-512
// BF16 or AMX at the native tier.
bool dnnlInt8Available();
bool dnnlBfloat16Available();

// c[m][n] (rows `ldc` apart) = a[m][k] · b[n][k]ᵀ: int8 rows of a and of b,
// int32 sums (exact where dnnlInt8Available(), and on every CPU for weights
// within ±63). False when oneDNN cannot (nothing written then).
bool dnnlMatmulInt8(int m, int n, int k, const std::int8_t *a, const std::int8_t *b, std::int32_t *c, int ldc);

// The same with bfloat16 inputs and float32 results.
bool dnnlMatmulBfloat16(int m, int n, int k, const std::uint16_t *a, const std::uint16_t *b, float *c, int ldc);

// The implementation oneDNN chose for an int8 or bfloat16 product (for the
// benchmark's report), or "none".
const char *dnnlImplementation(bool bfloat16);

} // namespace engine::cpu
