#include "Kernels.h"

#include "BlasLibrary.h"
#include "WorkerPool.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace engine::kernels {

namespace {
std::atomic<int> g_threads{1};
thread_local int t_threadCap = 0; // 0 = no cap on this thread

// Runs f(begin, end) over [0, n) split across the configured threads.
template <typename F> void parallelFor(std::size_t n, std::size_t minChunk, F f)
{
    const int threads = threadsHere();
    const std::size_t parts = std::min<std::size_t>(threads, std::max<std::size_t>(1, n / minChunk));
    if (parts <= 1) {
        f(std::size_t(0), n);
        return;
    }
    const std::size_t step = (n + parts - 1) / parts;
    WorkerPool::get().run(int(parts), threads, [&](int p) {
        const std::size_t b = std::size_t(p) * step, e = std::min(n, b + step);
        if (b < e)
            f(b, e);
    });
}

// Row-major single-precision product on the calling thread: OpenBLAS runs
// single-threaded and the row blocks are spread over our own workers, so its
// idle threads never spin against ours.
void sgemm(CBLAS_TRANSPOSE tb, int m, int n, int k, float alpha, const float *a, int lda, const float *b, int ldb,
           float beta, float *c, int ldc)
{
    constexpr int kMinRows = 32;
    parallelFor(std::size_t(m), kMinRows, [&](std::size_t r0, std::size_t r1) {
        BlasLibrary::get().sgemm(CblasRowMajor, CblasNoTrans, tb, int(r1 - r0), n, k, alpha,
                                 a + r0 * std::size_t(lda), lda, b, ldb, beta, c + r0 * std::size_t(ldc), ldc);
    });
}

// The sum of the eight lanes.
__attribute__((target("avx2"))) inline float sum8(__m256 v)
{
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    return _mm_cvtss_f32(r);
}

// Dot products for the per-token (matrix-vector) work, where a product is
// too small for OpenBLAS to pay off; the rows of one product are split
// between the workers (eachRow below).
__attribute__((target("avx2,fma"))) float dotAvx2(const float *a, const float *b, int n)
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

float dotScalar(const float *a, const float *b, int n)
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

const bool g_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
// F16C read from CPUID (leaf 1, ECX): not every compiler's
// __builtin_cpu_supports knows the feature's name.
bool cpuHasF16c()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}
const bool g_f16c = g_avx2 && cpuHasF16c();

__attribute__((target("avx2,fma,f16c"))) float dotHalfAvx2(const std::uint16_t *w, const float *x, int n)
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

__attribute__((target("avx2,f16c"))) void halfToFloatF16c(const std::uint16_t *in, float *out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i))));
    for (; i < n; ++i)
        out[i] = _cvtsh_ss(in[i]);
}

float halfToFloatScalar(std::uint16_t h)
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

inline float dot(const float *a, const float *b, int n) { return g_avx2 ? dotAvx2(a, b, n) : dotScalar(a, b, n); }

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

float gelu1(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }

__attribute__((target("avx2,fma"))) void geluAvx2(float *x, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, gelu8(_mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        x[i] = gelu1(x[i]);
}

__attribute__((target("avx2,fma"))) void softmaxRowAvx2(float *row, int cols)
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

void softmaxRowScalar(float *row, int cols)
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

// y[o] = rowValue(o) for every row of a matrix-vector product, the rows
// split between the threads once the product is worth a hand-over (~10 µs).
template <typename RowValue> void eachRow(int out, int in, float *y, const RowValue &rowValue)
{
    const std::size_t minRows = std::max<std::size_t>(16, (std::size_t(1) << 15) / std::size_t(std::max(in, 1)));
    parallelFor(std::size_t(out), minRows, [&](std::size_t o0, std::size_t o1) {
        for (std::size_t o = o0; o < o1; ++o)
            y[o] = rowValue(o);
    });
}

// Per-token rows of a product: y[r][o] = rowDot(o, x[r]) + b[o].
template <typename RowDot>
void perTokenLinear(const float *x, int rows, int in, const float *b, int out, float *y, const RowDot &rowDot)
{
    for (int r = 0; r < rows; ++r) {
        const float *xr = x + std::size_t(r) * in;
        eachRow(out, in, y + std::size_t(r) * out, [&](std::size_t o) { return rowDot(o, xr) + (b ? b[o] : 0.0f); });
    }
}

// Input rows per piece of a batched product when the caller can cancel: a
// check between pieces ends a cancelled pass within milliseconds.
constexpr int kCancelRows = 256;

// y[rows][n] (rows `ldy` apart) = x[rows][in] · w[n][in]ᵀ through OpenBLAS,
// in pieces of kCancelRows rows when `cancel` is given. False once cancelled.
bool batchProduct(const float *x, int rows, int in, const float *w, int n, float *y, int ldy,
                  const std::atomic<bool> *cancel)
{
    const int step = cancel ? kCancelRows : std::max(rows, 1);
    for (int r0 = 0; r0 < rows; r0 += step) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        sgemm(CblasTrans, std::min(step, rows - r0), n, in, 1.0f, x + std::size_t(r0) * in, in, w, in, 0.0f,
              y + std::size_t(r0) * ldy, ldy);
    }
    return true;
}

// y[r][o] += b[o] for every row (b may be null).
void addBias(float *y, int rows, int out, const float *b)
{
    if (!b)
        return;
    parallelFor(std::size_t(rows), 64, [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            float *row = y + r * std::size_t(out);
            for (int o = 0; o < out; ++o)
                row[o] += b[o];
        }
    });
}

// Batches with weights stored as float16 or int8: blocks of weight rows
// converted to float32 by convert(o0, n, dst), then multiplied through
// OpenBLAS. A set `cancel` stops the work between pieces.
template <typename Convert>
void blockedLinear(const float *x, int rows, int in, const float *b, int out, float *y,
                   const std::atomic<bool> *cancel, const Convert &convert)
{
    // Blocks of up to 4 MB of float32: whole matrices of the small models,
    // a few hundred rows of the large ones.
    constexpr std::size_t kBlockFloats = std::size_t(1) << 20;
    const int blockRows = int(std::min<std::size_t>(
        std::size_t(out), std::max<std::size_t>(64, kBlockFloats / std::size_t(std::max(in, 1)))));
    thread_local std::vector<float> block;
    block.resize(std::size_t(blockRows) * in);
    for (int o0 = 0; o0 < out; o0 += blockRows) {
        const int n = std::min(blockRows, out - o0);
        convert(o0, n, block.data());
        if (!batchProduct(x, rows, in, block.data(), n, y + o0, out, cancel))
            return;
    }
    addBias(y, rows, out, b);
}

__attribute__((target("avx2,fma"))) float dotInt8Avx2(const std::int8_t *w, const float *x, int n)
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

float dotInt8(const std::int8_t *w, const float *x, int n)
{
    if (g_avx2)
        return dotInt8Avx2(w, x, n);
    float s = 0;
    for (int i = 0; i < n; ++i)
        s += float(w[i]) * x[i];
    return s;
}

__attribute__((target("avx2,fma"))) float dotBfloat16Avx2(const std::uint16_t *w, const float *x, int n)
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

float dotBfloat16(const std::uint16_t *w, const float *x, int n)
{
    if (g_avx2)
        return dotBfloat16Avx2(w, x, n);
    float s = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t bits = std::uint32_t(w[i]) << 16;
        float v;
        std::memcpy(&v, &bits, 4);
        s += v * x[i];
    }
    return s;
}

} // namespace

void matvec(const float *w, int ldw, const float *x, int in, int out, float alpha, const float *b, float *y)
{
    eachRow(out, in, y,
            [&](std::size_t r) { return alpha * dot(w + r * std::size_t(ldw), x, in) + (b ? b[r] : 0.0f); });
}

bool halfWeights() { return g_f16c; }

void halfToFloat(const std::uint16_t *in, float *out, std::size_t n)
{
    if (g_f16c) {
        halfToFloatF16c(in, out, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = halfToFloatScalar(in[i]);
}

namespace {

void linearFloat16(const float *x, int rows, int in, const std::uint16_t *w, const float *b, int out, float *y,
                   const std::atomic<bool> *cancel)
{
    if (rows <= 8) { // per-token work: read the half-size weights directly
        perTokenLinear(x, rows, in, b, out, y,
                       [&](std::size_t o, const float *xr) { return dotHalfAvx2(w + o * std::size_t(in), xr, in); });
        return;
    }
    blockedLinear(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
        halfToFloat(w + std::size_t(o0) * in, dst, std::size_t(n) * in);
    });
}

void linearBfloat16(const float *x, int rows, int in, const std::uint16_t *w, const float *b, int out, float *y,
                    const std::atomic<bool> *cancel)
{
    if (rows <= 8) {
        perTokenLinear(x, rows, in, b, out, y,
                       [&](std::size_t o, const float *xr) { return dotBfloat16(w + o * std::size_t(in), xr, in); });
        return;
    }
    blockedLinear(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
        bfloat16ToFloat(w + std::size_t(o0) * in, dst, std::size_t(n) * in);
    });
}

void linearInt8(const float *x, int rows, int in, const std::int8_t *w, const float *rowScale, const float *b, int out,
                float *y, const std::atomic<bool> *cancel)
{
    if (rows <= 8) { // per-token work: read the quarter-size weights directly
        perTokenLinear(x, rows, in, b, out, y, [&](std::size_t o, const float *xr) {
            return dotInt8(w + o * std::size_t(in), xr, in) * rowScale[o];
        });
        return;
    }
    blockedLinear(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
        for (int r = 0; r < n; ++r)
            int8ToFloat(w + std::size_t(o0 + r) * in, rowScale[o0 + r], dst + std::size_t(r) * in, std::size_t(in));
    });
}

void linearFloat32(const float *x, int rows, int in, const float *w, const float *b, int out, float *y,
                   const std::atomic<bool> *cancel)
{
    if (rows <= 8) { // per-token work
        perTokenLinear(x, rows, in, b, out, y,
                       [&](std::size_t o, const float *xr) { return dot(w + o * std::size_t(in), xr, in); });
        return;
    }
    if (batchProduct(x, rows, in, w, out, y, out, cancel))
        addBias(y, rows, out, b);
}

} // namespace

void linear(const float *x, int rows, const WeightMatrix &w, const float *b, float *y,
            const std::atomic<bool> *cancel)
{
    switch (w.type) {
    case DataType::float32:
        linearFloat32(x, rows, w.in, w.values.data(), b, w.out, y, cancel);
        break;
    case DataType::float16:
        linearFloat16(x, rows, w.in, w.half.data(), b, w.out, y, cancel);
        break;
    case DataType::bfloat16:
        linearBfloat16(x, rows, w.in, w.half.data(), b, w.out, y, cancel);
        break;
    case DataType::int8:
        linearInt8(x, rows, w.in, w.q8.data(), w.rowScale.data(), b, w.out, y, cancel);
        break;
    }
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

void setThreads(int threads) { g_threads = std::max(1, threads); }

int threadsHere()
{
    const int all = g_threads.load(std::memory_order_relaxed);
    return t_threadCap > 0 ? std::min(all, t_threadCap) : all;
}

ThreadLimit::ThreadLimit(int threads) : m_previous(t_threadCap)
{
    const int cap = std::max(1, threads);
    t_threadCap = m_previous > 0 ? std::min(m_previous, cap) : cap;
}

ThreadLimit::~ThreadLimit() { t_threadCap = m_previous; }

void gemmNT(int m, int n, int k, float alpha, const float *a, int lda, const float *b, int ldb, float beta, float *c,
            int ldc)
{
    if (m == 1 && beta == 0.0f) {
        matvec(b, ldb, a, k, n, alpha, nullptr, c);
        return;
    }
    sgemm(CblasTrans, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void gemmNN(int m, int n, int k, const float *a, int lda, const float *b, int ldb, float *c, int ldc)
{
    if (m == 1) { // c = Σ_j a[j] · b[j]
        std::fill(c, c + n, 0.0f);
        for (int j = 0; j < k; ++j) {
            const float s = a[j];
            const float *row = b + std::size_t(j) * ldb;
            for (int i = 0; i < n; ++i)
                c[i] += s * row[i];
        }
        return;
    }
    sgemm(CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
}

void layerNorm(const float *x, int rows, int d, const float *gamma, const float *beta, float *out)
{
    parallelFor(std::size_t(rows), 64, [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            const float *xr = x + r * d;
            float *o = out + r * d;
            double mean = 0;
            for (int i = 0; i < d; ++i)
                mean += xr[i];
            mean /= d;
            double var = 0;
            for (int i = 0; i < d; ++i) {
                const double t = xr[i] - mean;
                var += t * t;
            }
            var /= d;
            const float inv = float(1.0 / std::sqrt(var + 1e-5));
            const float m = float(mean);
            for (int i = 0; i < d; ++i)
                o[i] = (xr[i] - m) * inv * gamma[i] + beta[i];
        }
    });
}

void gelu(float *x, std::size_t n)
{
    parallelFor(n, 1 << 14, [&](std::size_t b, std::size_t e) {
        if (g_avx2) {
            geluAvx2(x + b, e - b);
            return;
        }
        for (std::size_t i = b; i < e; ++i)
            x[i] = gelu1(x[i]);
    });
}

void softmaxRows(float *x, int rows, int cols, int ld)
{
    parallelFor(std::size_t(rows), 32, [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            float *row = x + r * ld;
            if (g_avx2)
                softmaxRowAvx2(row, cols);
            else
                softmaxRowScalar(row, cols);
        }
    });
}

void add(float *a, const float *b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        a[i] += b[i];
}

} // namespace engine::kernels
