#include "VectorLoops.h"

#include "Avx2Loops.h"
#include "CpuFeatures.h"
#include "ScalarLoops.h"

#include <cstring>

namespace engine::cpu {

float dot(const float *a, const float *b, int n)
{
    return cpuFeatures().avx2 ? avx2::dot(a, b, n) : scalar::dot(a, b, n);
}

void dotRows(const float *a, std::size_t lda, const float *x, int n, int rows, float *out)
{
    if (cpuFeatures().avx2)
        avx2::dotRows(a, lda, x, n, rows, out);
    else
        scalar::dotRows(a, lda, x, n, rows, out);
}

void addWeightedRows(const float *a, std::size_t lda, const float *w, int rows, float *y, int n)
{
    if (cpuFeatures().avx2)
        avx2::addWeightedRows(a, lda, w, rows, y, n);
    else
        scalar::addWeightedRows(a, lda, w, rows, y, n);
}

void dotRowsHalf(const std::uint16_t *a, std::size_t lda, const float *x, int n, int rows, float *out)
{
    avx2::dotRowsHalf(a, lda, x, n, rows, out);
}

void addWeightedRowsHalf(const std::uint16_t *a, std::size_t lda, const float *w, int rows, float *y, int n)
{
    avx2::addWeightedRowsHalf(a, lda, w, rows, y, n);
}

float dotHalf(const std::uint16_t *w, const float *x, int n) { return avx2::dotHalf(w, x, n); }

float dotInt8(const std::int8_t *w, const float *x, int n)
{
    return cpuFeatures().avx2 ? avx2::dotInt8(w, x, n) : scalar::dotInt8(w, x, n);
}

float dotBfloat16(const std::uint16_t *w, const float *x, int n)
{
    return cpuFeatures().avx2 ? avx2::dotBfloat16(w, x, n) : scalar::dotBfloat16(w, x, n);
}

void halfToFloat(const std::uint16_t *in, float *out, std::size_t n)
{
    if (cpuFeatures().f16c) {
        avx2::halfToFloat(in, out, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = scalar::halfToFloat(in[i]);
}

void bfloat16ToFloat(const std::uint16_t *in, float *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t bits = std::uint32_t(in[i]) << 16;
        std::memcpy(out + i, &bits, 4);
    }
}

void int8ToFloat(const std::int8_t *q, float scale, float *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = float(q[i]) * scale;
}

void gelu(float *x, std::size_t n)
{
    if (cpuFeatures().avx2)
        avx2::gelu(x, n);
    else
        scalar::gelu(x, n);
}

void softmaxRow(float *row, int cols)
{
    if (cpuFeatures().avx2)
        avx2::softmaxRow(row, cols);
    else
        scalar::softmaxRow(row, cols);
}

} // namespace engine::cpu
