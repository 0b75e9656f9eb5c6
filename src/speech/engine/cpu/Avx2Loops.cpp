// The vector loops for AVX2 with FMA (and F16C for float16), eight floats
// at a time. Each function is compiled for those instruction sets alone, so
// the file builds for any x86-64 CPU; cpu::cpuFeatures() decides whether
// they run.

#include "Avx2Loops.h"

#include "ScalarMath.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine::cpu::avx2 {

namespace {

// The sum of the eight lanes.
__attribute__((target("avx2"))) inline float sum8(__m256 v)
{
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    return _mm_cvtss_f32(r);
}

// e^x for eight lanes: x = n·ln2 + r, e^r from a degree-5 polynomial on
// |r| ≤ ln2/2 (relative error about 1e-7), 2^n built in the exponent bits.
// Inputs below -87.3 give 0, so masked (-inf) scores vanish.
__attribute__((target("avx2,fma"))) __m256 exp8(__m256 x)
{
    const __m256 lo = _mm256_set1_ps(-87.3365f), hi = _mm256_set1_ps(88.3762626647949f);
    const __m256 under = _mm256_cmp_ps(x, lo, _CMP_LT_OQ);
    x = _mm256_min_ps(_mm256_max_ps(x, lo), hi);
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // r = x - n·ln2, with ln2 split in two for precision.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    const __m256 result = _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
    return _mm256_andnot_ps(under, result);
}

// GELU for eight lanes: 0.5·x·(1 + erf(x/√2)), erf from the classic
// five-term rational approximation (absolute error below 1.5e-7).
__attribute__((target("avx2,fma"))) __m256 gelu8(__m256 x)
{
    const __m256 z = _mm256_mul_ps(x, _mm256_set1_ps(0.70710678118654752f));
    const __m256 sign = _mm256_and_ps(z, _mm256_set1_ps(-0.0f));
    const __m256 az = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), z);
    const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(az, _mm256_set1_ps(0.3275911f),
                                                                        _mm256_set1_ps(1.0f)));
    __m256 poly = _mm256_set1_ps(1.061405429f);
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
    poly = _mm256_mul_ps(poly, t);
    const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(az, az)));
    const __m256 erfAbs = _mm256_fnmadd_ps(poly, e, _mm256_set1_ps(1.0f));
    const __m256 erf = _mm256_or_ps(erfAbs, sign);
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), x), _mm256_add_ps(_mm256_set1_ps(1.0f), erf));
}

} // namespace

// Dot products for the per-token (matrix-vector) work, where a product is
// too small for OpenBLAS to pay off; the rows of one product are split
// between the workers (kernels::linear).
__attribute__((target("avx2,fma"))) float dot(const float *a, const float *b, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    float out = sum8(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        out += a[i] * b[i];
    return out;
}

namespace {

// Eight values of a row kept as float32 or float16, as float32.
__attribute__((target("avx2,f16c"), always_inline)) inline __m256 load8(const float *p) { return _mm256_loadu_ps(p); }
__attribute__((target("avx2,f16c"), always_inline)) inline __m256 load8(const std::uint16_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
__attribute__((target("avx2,f16c"))) inline float load1(const float *p) { return *p; }
__attribute__((target("avx2,f16c"))) inline float load1(const std::uint16_t *p)
{
    float value;
    halfToFloat(p, &value, 1);
    return value;
}
__attribute__((target("avx2,fma,f16c"))) inline float rowDot(const float *a, const float *x, int n)
{
    return dot(a, x, n);
}
__attribute__((target("avx2,fma,f16c"))) inline float rowDot(const std::uint16_t *a, const float *x, int n)
{
    return dotHalf(a, x, n);
}

// Four rows at a time: their sums are reduced together (two rounds of
// horizontal adds) instead of one horizontal sum per row.
template <typename T>
__attribute__((target("avx2,fma,f16c"))) void dotRowsOf(const T *a, std::size_t lda, const float *x, int n, int rows,
                                                        float *out)
{
    int r = 0;
    if (n % 8 == 0)
        for (; r + 4 <= rows; r += 4) {
            const T *a0 = a + std::size_t(r) * lda, *a1 = a0 + lda, *a2 = a1 + lda, *a3 = a2 + lda;
            __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(),
                   s3 = _mm256_setzero_ps();
            for (int i = 0; i < n; i += 8) {
                const __m256 xv = _mm256_loadu_ps(x + i);
                s0 = _mm256_fmadd_ps(load8(a0 + i), xv, s0);
                s1 = _mm256_fmadd_ps(load8(a1 + i), xv, s1);
                s2 = _mm256_fmadd_ps(load8(a2 + i), xv, s2);
                s3 = _mm256_fmadd_ps(load8(a3 + i), xv, s3);
            }
            // [s0 s0 s1 s1 | s0 s0 s1 s1] + [s2 s2 s3 s3 | ...] -> [s0 s1 s2 s3 | s0 s1 s2 s3]
            const __m256 h = _mm256_hadd_ps(_mm256_hadd_ps(s0, s1), _mm256_hadd_ps(s2, s3));
            _mm_storeu_ps(out + r, _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1)));
        }
    for (; r < rows; ++r)
        out[r] = rowDot(a + std::size_t(r) * lda, x, n);
}

// 32 values of y at a time stay in registers over all the rows.
template <typename T>
__attribute__((target("avx2,fma,f16c"))) void addWeightedRowsOf(const T *a, std::size_t lda, const float *w, int rows,
                                                                float *y, int n)
{
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 y0 = _mm256_loadu_ps(y + i), y1 = _mm256_loadu_ps(y + i + 8), y2 = _mm256_loadu_ps(y + i + 16),
               y3 = _mm256_loadu_ps(y + i + 24);
        for (int r = 0; r < rows; ++r) {
            const T *row = a + std::size_t(r) * lda + i;
            const __m256 wr = _mm256_set1_ps(w[r]);
            y0 = _mm256_fmadd_ps(wr, load8(row), y0);
            y1 = _mm256_fmadd_ps(wr, load8(row + 8), y1);
            y2 = _mm256_fmadd_ps(wr, load8(row + 16), y2);
            y3 = _mm256_fmadd_ps(wr, load8(row + 24), y3);
        }
        _mm256_storeu_ps(y + i, y0);
        _mm256_storeu_ps(y + i + 8, y1);
        _mm256_storeu_ps(y + i + 16, y2);
        _mm256_storeu_ps(y + i + 24, y3);
    }
    for (; i < n; ++i)
        for (int r = 0; r < rows; ++r)
            y[i] += w[r] * load1(a + std::size_t(r) * lda + i);
}

} // namespace

__attribute__((target("avx2,fma"))) void dotRows(const float *a, std::size_t lda, const float *x, int n, int rows,
                                                 float *out)
{
    dotRowsOf(a, lda, x, n, rows, out);
}

__attribute__((target("avx2,fma"))) void addWeightedRows(const float *a, std::size_t lda, const float *w, int rows,
                                                         float *y, int n)
{
    addWeightedRowsOf(a, lda, w, rows, y, n);
}

__attribute__((target("avx2,fma,f16c"))) void dotRowsHalf(const std::uint16_t *a, std::size_t lda, const float *x,
                                                          int n, int rows, float *out)
{
    dotRowsOf(a, lda, x, n, rows, out);
}

__attribute__((target("avx2,fma,f16c"))) void addWeightedRowsHalf(const std::uint16_t *a, std::size_t lda,
                                                                  const float *w, int rows, float *y, int n)
{
    addWeightedRowsOf(a, lda, w, rows, y, n);
}

__attribute__((target("avx2,fma,f16c"))) float dotHalf(const std::uint16_t *w, const float *x, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
#define WISPEL_LOAD_HALF(i) _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + (i))))
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(WISPEL_LOAD_HALF(i), _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(WISPEL_LOAD_HALF(i + 8), _mm256_loadu_ps(x + i + 8), s1);
        s2 = _mm256_fmadd_ps(WISPEL_LOAD_HALF(i + 16), _mm256_loadu_ps(x + i + 16), s2);
        s3 = _mm256_fmadd_ps(WISPEL_LOAD_HALF(i + 24), _mm256_loadu_ps(x + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(WISPEL_LOAD_HALF(i), _mm256_loadu_ps(x + i), s0);
#undef WISPEL_LOAD_HALF
    float out = sum8(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    if (i < n) {
        float tail[8];
        halfToFloat(w + i, tail, std::size_t(n - i));
        for (int j = 0; i + j < n; ++j)
            out += tail[j] * x[i + j];
    }
    return out;
}

__attribute__((target("avx2,f16c"))) void halfToFloat(const std::uint16_t *in, float *out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i))));
    for (; i < n; ++i)
        out[i] = _cvtsh_ss(in[i]);
}

__attribute__((target("avx2,fma"))) void gelu(float *x, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, gelu8(_mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        x[i] = geluOne(x[i]);
}

__attribute__((target("avx2,fma"))) void softmaxRow(float *row, int cols)
{
    int i = 0;
    __m256 vmax = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    for (; i + 8 <= cols; i += 8)
        vmax = _mm256_max_ps(vmax, _mm256_loadu_ps(row + i));
    __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(vmax), _mm256_extractf128_ps(vmax, 1));
    m4 = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
    m4 = _mm_max_ss(m4, _mm_shuffle_ps(m4, m4, 1));
    float mx = _mm_cvtss_f32(m4);
    for (; i < cols; ++i)
        mx = std::max(mx, row[i]);

    const __m256 vm = _mm256_set1_ps(mx);
    __m256 vsum = _mm256_setzero_ps();
    for (i = 0; i + 8 <= cols; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i), vm));
        _mm256_storeu_ps(row + i, e);
        vsum = _mm256_add_ps(vsum, e);
    }
    float sum = sum8(vsum);
    for (; i < cols; ++i) {
        row[i] = std::exp(row[i] - mx);
        sum += row[i];
    }
    const float inv = 1.0f / sum;
    const __m256 vinv = _mm256_set1_ps(inv);
    for (i = 0; i + 8 <= cols; i += 8)
        _mm256_storeu_ps(row + i, _mm256_mul_ps(_mm256_loadu_ps(row + i), vinv));
    for (; i < cols; ++i)
        row[i] *= inv;
}

__attribute__((target("avx2,fma"))) float dotInt8(const std::int8_t *w, const float *x, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i));
        const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(q));
        const __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(q, 8)));
        s0 = _mm256_fmadd_ps(lo, _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(hi, _mm256_loadu_ps(x + i + 8), s1);
    }
    float out = sum8(_mm256_add_ps(s0, s1));
    for (; i < n; ++i)
        out += float(w[i]) * x[i];
    return out;
}

__attribute__((target("avx2,fma"))) float dotBfloat16(const std::uint16_t *w, const float *x, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        const __m256 lo = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(h)), 16));
        const __m256 hi = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(h, 1)), 16));
        s0 = _mm256_fmadd_ps(lo, _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(hi, _mm256_loadu_ps(x + i + 8), s1);
    }
    float out = sum8(_mm256_add_ps(s0, s1));
    for (; i < n; ++i) {
        const std::uint32_t bits = std::uint32_t(w[i]) << 16;
        float v;
        std::memcpy(&v, &bits, 4);
        out += v * x[i];
    }
    return out;
}

} // namespace engine::cpu::avx2
