#include "ScalarLoops.h"

#include "ScalarMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::cpu::scalar {

float dot(const float *a, const float *b, int n)
{
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

void dotRows(const float *a, std::size_t lda, const float *x, int n, int rows, float *out)
{
    for (int r = 0; r < rows; ++r)
        out[r] = dot(a + std::size_t(r) * lda, x, n);
}

void addWeightedRows(const float *a, std::size_t lda, const float *w, int rows, float *y, int n)
{
    for (int r = 0; r < rows; ++r) {
        const float *row = a + std::size_t(r) * lda;
        for (int i = 0; i < n; ++i)
            y[i] += w[r] * row[i];
    }
}

float dotInt8(const std::int8_t *w, const float *x, int n)
{
    float s = 0;
    for (int i = 0; i < n; ++i)
        s += float(w[i]) * x[i];
    return s;
}

float dotBfloat16(const std::uint16_t *w, const float *x, int n)
{
    float s = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t bits = std::uint32_t(w[i]) << 16;
        float v;
        std::memcpy(&v, &bits, 4);
        s += v * x[i];
    }
    return s;
}

float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f;
    std::uint32_t mant = h & 0x3ff;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else { // subnormal: renormalise
            exp = 127 - 15 + 1;
            while (!(mant & 0x400)) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3ff;
            bits = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7f800000u | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void gelu(float *x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        x[i] = geluOne(x[i]);
}

void softmaxRow(float *row, int cols)
{
    float mx = row[0];
    for (int i = 1; i < cols; ++i)
        mx = std::max(mx, row[i]);
    float sum = 0;
    for (int i = 0; i < cols; ++i) {
        row[i] = std::exp(row[i] - mx);
        sum += row[i];
    }
    const float inv = 1.0f / sum;
    for (int i = 0; i < cols; ++i)
        row[i] *= inv;
}

} // namespace engine::cpu::scalar
