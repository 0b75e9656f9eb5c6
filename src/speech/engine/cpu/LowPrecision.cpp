#include "LowPrecision.h"

#include "CpuIsa.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::cpu {

namespace {

bool useAvx2() { return isaTier() >= IsaTier::avx2; }

constexpr int kGroup = 64; // weights per scale of dotInt8Groups

// Symmetric quantization of one row to ±levels (127 for int8, 32767 for
// int16).
template <typename Q> void quantizeRowScalar(const float *x, int n, Q *q, float *scale, float levels)
{
    float top = 0;
    for (int i = 0; i < n; ++i)
        top = std::max(top, std::abs(x[i]));
    if (!(top > 0)) {
        std::fill(q, q + n, Q(0));
        *scale = 0;
        return;
    }
    const float inv = levels / top;
    for (int i = 0; i < n; ++i)
        q[i] = Q(std::clamp(std::nearbyint(x[i] * inv), -levels, levels));
    *scale = top / levels;
}

__attribute__((target("avx2,fma"))) void quantizeRowAvx2(const float *x, int n, std::int8_t *q, float *scale)
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 vmax = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        vmax = _mm256_max_ps(vmax, _mm256_andnot_ps(signBit, _mm256_loadu_ps(x + i)));
    __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(vmax), _mm256_extractf128_ps(vmax, 1));
    m4 = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
    m4 = _mm_max_ss(m4, _mm_shuffle_ps(m4, m4, 1));
    float top = _mm_cvtss_f32(m4);
    for (; i < n; ++i)
        top = std::max(top, std::abs(x[i]));
    if (!(top > 0)) {
        std::fill(q, q + n, std::int8_t(0));
        *scale = 0;
        return;
    }
    const float inv = 127.0f / top;
    const __m256 vinv = _mm256_set1_ps(inv);
    // Rounded to nearest even like std::nearbyint; packs saturate at ±127
    // only in theory (|x · inv| <= 127 up to rounding).
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i), vinv));
        const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i + 8), vinv));
        const __m256i c = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i + 16), vinv));
        const __m256i d = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + i + 24), vinv));
        const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        __m256i bytes = _mm256_permutevar8x32_epi32(packed, order);
        bytes = _mm256_max_epi8(bytes, _mm256_set1_epi8(-127));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + i), bytes);
    }
    for (; i < n; ++i)
        q[i] = std::int8_t(std::clamp(std::nearbyint(x[i] * inv), -127.0f, 127.0f));
    *scale = top / 127.0f;
}

__attribute__((target("avx2"))) std::int32_t dotInt8Avx2(const std::int8_t *a, const std::int8_t *b, int n)
{
    // |a| as unsigned bytes times b carrying a's sign: each pair of products
    // is at most 2·128·127 = 32512, so maddubs never saturates.
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i + 32));
        s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_sign_epi8(a0, a0),
                                                                         _mm256_sign_epi8(b0, a0)), ones));
        s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_sign_epi8(a1, a1),
                                                                         _mm256_sign_epi8(b1, a1)), ones));
    }
    for (; i + 32 <= n; i += 32) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_sign_epi8(a0, a0),
                                                                         _mm256_sign_epi8(b0, a0)), ones));
    }
    const __m256i s = _mm256_add_epi32(s0, s1);
    __m128i r = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    r = _mm_add_epi32(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2)));
    r = _mm_add_epi32(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(2, 3, 0, 1)));
    std::int32_t out = _mm_cvtsi128_si32(r);
    for (; i < n; ++i)
        out += std::int32_t(a[i]) * std::int32_t(b[i]);
    return out;
}

float groupDotsScalar(const std::int8_t *w, const float *groupScale, const std::int16_t *x, int n)
{
    float out = 0;
    for (int g = 0; g * kGroup < n; ++g) {
        std::int32_t sum = 0;
        for (int i = g * kGroup; i < (g + 1) * kGroup; ++i)
            sum += std::int32_t(w[i]) * std::int32_t(x[i]);
        out += float(sum) * groupScale[g];
    }
    return out;
}

__attribute__((target("avx2,fma"))) float groupDotsAvx2(const std::int8_t *w, const float *groupScale,
                                                        const std::int16_t *x, int n)
{
    // Per group of 64: w widened to 16 bits, madd against x; every lane sums
    // 8 products of at most 127 · 32767, so the group's int32 sums are exact.
    __m256 acc = _mm256_setzero_ps();
    for (int i = 0; i < n; i += kGroup) {
        __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
        for (int j = i; j < i + kGroup; j += 32) {
            const __m256i w0 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + j)));
            const __m256i w1 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + j + 16)));
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(w0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + j))));
            s1 = _mm256_add_epi32(
                s1, _mm256_madd_epi16(w1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + j + 16))));
        }
        acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(s0, s1)), _mm256_set1_ps(groupScale[i / kGroup]),
                              acc);
    }
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    return _mm_cvtss_f32(r);
}

void halfScalar(float f, std::uint16_t &out)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000);
    const std::uint32_t absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) { // infinity or NaN
        out = std::uint16_t(sign | 0x7c00 | (absBits > 0x7f800000u ? 0x200 : 0));
        return;
    }
    if (absBits >= 0x477ff000u) { // rounds to beyond 65504
        out = std::uint16_t(sign | 0x7c00);
        return;
    }
    if (absBits < 0x38800000u) { // below the smallest normal half: subnormal or zero
        float a;
        std::memcpy(&a, &absBits, 4);
        // Multiples of 2^-24, rounded to nearest even.
        out = std::uint16_t(sign | std::uint16_t(std::nearbyint(a * 16777216.0f)));
        return;
    }
    const std::uint32_t mant = absBits & 0x7fffffu;
    std::uint32_t half = ((absBits >> 23) - 112) << 10 | (mant >> 13);
    const std::uint32_t rest = mant & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1)))
        ++half; // a carry into the exponent is the right result
    out = std::uint16_t(sign | half);
}

__attribute__((target("avx2,f16c"))) void floatToHalfF16c(const float *in, std::uint16_t *out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < n; ++i)
        halfScalar(in[i], out[i]);
}

} // namespace

void quantizeRows(const float *x, int rows, int cols, int ldx, std::int8_t *q, float *scale)
{
    const bool avx2 = useAvx2();
    for (int r = 0; r < rows; ++r) {
        const float *xr = x + std::size_t(r) * std::size_t(ldx);
        std::int8_t *qr = q + std::size_t(r) * std::size_t(cols);
        if (avx2)
            quantizeRowAvx2(xr, cols, qr, scale + r);
        else
            quantizeRowScalar(xr, cols, qr, scale + r, 127.0f);
    }
}

void quantizeRow16(const float *x, int n, std::int16_t *q, float *scale)
{
    quantizeRowScalar(x, n, q, scale, 32767.0f);
}

float dotInt8Groups(const std::int8_t *w, const float *groupScale, const std::int16_t *x, int n)
{
    return useAvx2() ? groupDotsAvx2(w, groupScale, x, n) : groupDotsScalar(w, groupScale, x, n);
}

std::int32_t dotInt8(const std::int8_t *a, const std::int8_t *b, int n)
{
    if (useAvx2())
        return dotInt8Avx2(a, b, n);
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i)
        s += std::int32_t(a[i]) * std::int32_t(b[i]);
    return s;
}

void floatToBfloat16(const float *in, std::uint16_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &in[i], 4);
        if ((bits & 0x7fffffffu) > 0x7f800000u) // NaN: keep it a quiet NaN
            out[i] = std::uint16_t((bits >> 16) | 0x40);
        else
            out[i] = std::uint16_t((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
    }
}

void floatToHalf(const float *in, std::uint16_t *out, std::size_t n)
{
    if (useAvx2()) {
        floatToHalfF16c(in, out, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        halfScalar(in[i], out[i]);
}

} // namespace engine::cpu
