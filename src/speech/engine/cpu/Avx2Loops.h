#pragma once

// Vector loops for CPUs with AVX2 and FMA (dotHalf and halfToFloat also need
// F16C), each compiled for those instruction sets alone (the attribute is
// part of the declaration, so every caller sees the same function). Call
// them only when cpuFeatures() says so; VectorLoops picks.

#include <cstddef>
#include <cstdint>

namespace engine::cpu::avx2 {

// Σ a[i] · b[i]
__attribute__((target("avx2,fma"))) float dot(const float *a, const float *b, int n);
// Σ w[i] · x[i] with float16 w
__attribute__((target("avx2,fma,f16c"))) float dotHalf(const std::uint16_t *w, const float *x, int n);
// Σ w[i] · x[i] with int8 w (unscaled)
__attribute__((target("avx2,fma"))) float dotInt8(const std::int8_t *w, const float *x, int n);
// Σ w[i] · x[i] with bfloat16 w
__attribute__((target("avx2,fma"))) float dotBfloat16(const std::uint16_t *w, const float *x, int n);
// out[r] = Σ a[r·lda + i] · x[i] for each of `rows` rows
__attribute__((target("avx2,fma"))) void dotRows(const float *a, std::size_t lda, const float *x, int n, int rows,
                                                 float *out);
// y[i] += Σ w[r] · a[r·lda + i] over `rows` rows
__attribute__((target("avx2,fma"))) void addWeightedRows(const float *a, std::size_t lda, const float *w, int rows,
                                                         float *y, int n);
// The same over float16 rows
__attribute__((target("avx2,fma,f16c"))) void dotRowsHalf(const std::uint16_t *a, std::size_t lda, const float *x,
                                                          int n, int rows, float *out);
__attribute__((target("avx2,fma,f16c"))) void addWeightedRowsHalf(const std::uint16_t *a, std::size_t lda,
                                                                  const float *w, int rows, float *y, int n);
// float16 to float32, exactly
__attribute__((target("avx2,f16c"))) void halfToFloat(const std::uint16_t *in, float *out, std::size_t n);
// x = GELU(x), in place
__attribute__((target("avx2,fma"))) void gelu(float *x, std::size_t n);
// Numerically stable softmax of one row, in place
__attribute__((target("avx2,fma"))) void softmaxRow(float *row, int cols);

} // namespace engine::cpu::avx2
