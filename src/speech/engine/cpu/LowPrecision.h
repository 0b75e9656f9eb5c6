#pragma once

// Conversions and vector loops for the low-precision compute types: int8
// with a scale per row, bfloat16 and float16 (the bfloat16 dot product and
// widening are in VectorLoops). AVX2 where the tier allows
// (isaTier() >= avx2), plain loops otherwise; both give the same results
// (the int8 dot products exactly, the conversions bit for bit).

#include <cstddef>
#include <cstdint>

namespace engine::cpu {

// Symmetric per-row quantization: scale[r] = max|x[r][·]| / 127 and
// q[r][i] = round(x[r][i] / scale[r]), in [-127, 127]; a row of zeros gets
// scale 0 and zeros. Rows of x are `ldx` apart, rows of q `cols`.
void quantizeRows(const float *x, int rows, int cols, int ldx, std::int8_t *q, float *scale);

// Σ a[i]·b[i] in int32, exactly (a in [-128, 127], b in [-127, 127]).
std::int32_t dotInt8(const std::int8_t *a, const std::int8_t *b, int n);

// Symmetric 16-bit quantization of one row: scale = max|x| / 32767 and
// q[i] = round(x[i] / scale); a row of zeros gets scale 0 and zeros. Close
// enough to float32 that the decoder's transcripts do not change.
void quantizeRow16(const float *x, int n, std::int16_t *q, float *scale);

// Σ_g groupScale[g] · Σ_{i in group g} w[i]·x[i] over groups of 64 (n a
// multiple of 64), each group's sum exact in int32.
float dotInt8Groups(const std::int8_t *w, const float *groupScale, const std::int16_t *x, int n);

// float32 to bfloat16, rounded to nearest even (NaN stays NaN).
void floatToBfloat16(const float *in, std::uint16_t *out, std::size_t n);
// float32 to IEEE float16, rounded to nearest even (overflow to infinity).
void floatToHalf(const float *in, std::uint16_t *out, std::size_t n);

} // namespace engine::cpu
