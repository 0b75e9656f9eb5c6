#pragma once

// The engine's own vector loops, each dispatched to the best version this
// CPU runs (cpuFeatures()): Avx2Loops or ScalarLoops. The per-token products,
// softmax and GELU are built from these.

#include <cstddef>
#include <cstdint>

namespace engine::cpu {

// Σ a[i] · b[i]
float dot(const float *a, const float *b, int n);
// Σ w[i] · x[i] with float16 w; only with cpuFeatures().f16c.
float dotHalf(const std::uint16_t *w, const float *x, int n);
// Σ w[i] · x[i] with int8 w (unscaled).
float dotInt8(const std::int8_t *w, const float *x, int n);
// Σ w[i] · x[i] with bfloat16 w.
float dotBfloat16(const std::uint16_t *w, const float *x, int n);

// out[r] = Σ a[r·lda + i] · x[i] for each of `rows` rows.
void dotRows(const float *a, std::size_t lda, const float *x, int n, int rows, float *out);
// y[i] += Σ w[r] · a[r·lda + i] over `rows` rows, for each of the n values of y.
void addWeightedRows(const float *a, std::size_t lda, const float *w, int rows, float *y, int n);

// The same over float16 rows; only with cpuFeatures().f16c.
void dotRowsHalf(const std::uint16_t *a, std::size_t lda, const float *x, int n, int rows, float *out);
void addWeightedRowsHalf(const std::uint16_t *a, std::size_t lda, const float *w, int rows, float *y, int n);

// IEEE float16 to float32, exactly.
void halfToFloat(const std::uint16_t *in, float *out, std::size_t n);
// bfloat16 to float32, exactly.
void bfloat16ToFloat(const std::uint16_t *in, float *out, std::size_t n);
// int8 to float32: out[i] = q[i] · scale.
void int8ToFloat(const std::int8_t *q, float scale, float *out, std::size_t n);

// x = x · 0.5 · (1 + erf(x / √2)), in place, on the calling thread.
void gelu(float *x, std::size_t n);
// Numerically stable softmax of one row, in place.
void softmaxRow(float *row, int cols);

} // namespace engine::cpu
