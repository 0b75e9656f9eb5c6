#pragma once

// The vector loops' plain C++ counterparts, for CPUs without AVX2.

#include <cstddef>
#include <cstdint>

namespace engine::cpu::scalar {

float dot(const float *a, const float *b, int n);
void dotRows(const float *a, std::size_t lda, const float *x, int n, int rows, float *out);
void addWeightedRows(const float *a, std::size_t lda, const float *w, int rows, float *y, int n);
float dotInt8(const std::int8_t *w, const float *x, int n);
float dotBfloat16(const std::uint16_t *w, const float *x, int n);
// One float16 value as float32, exactly.
float halfToFloat(std::uint16_t h);
void gelu(float *x, std::size_t n);
void softmaxRow(float *row, int cols);

} // namespace engine::cpu::scalar
