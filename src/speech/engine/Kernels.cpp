#include "Kernels.h"

#include "BlasLibrary.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>

namespace engine::kernels {

namespace {
std::atomic<int> g_threads{1};
thread_local int t_threadCap = 0; // 0 = no cap on this thread

// Process-wide OpenBLAS count while ThreadLimits are alive.
std::mutex g_blasMutex;
int g_blasCaps = 0;
int g_blasCapThreads = 0;

int threadsHere()
{
    const int all = g_threads.load(std::memory_order_relaxed);
    return t_threadCap > 0 ? std::min(all, t_threadCap) : all;
}

// Runs f(begin, end) over [0, n) split across the configured threads.
template <typename F> void parallelFor(std::size_t n, std::size_t minChunk, F f)
{
    const std::size_t parts = std::min<std::size_t>(threadsHere(), std::max<std::size_t>(1, n / minChunk));
    if (parts <= 1) {
        f(std::size_t(0), n);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(parts - 1);
    const std::size_t step = (n + parts - 1) / parts;
    for (std::size_t p = 1; p < parts; ++p) {
        const std::size_t b = p * step, e = std::min(n, b + step);
        if (b < e)
            pool.emplace_back([=] { f(b, e); });
    }
    f(0, std::min(n, step));
    for (auto &t : pool)
        t.join();
}

// Dot products for the per-token (matrix-vector) work. Going through
// OpenBLAS there would wake and synchronise its threads dozens of times per
// token; these run on the calling thread and split only the largest products.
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
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    float out = _mm_cvtss_f32(r);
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

inline float dot(const float *a, const float *b, int n) { return g_avx2 ? dotAvx2(a, b, n) : dotScalar(a, b, n); }

} // namespace

void matvec(const float *w, int ldw, const float *x, int in, int out, float alpha, const float *b, float *y)
{
    auto rows = [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r)
            y[r] = alpha * dot(w + r * std::size_t(ldw), x, in) + (b ? b[r] : 0.0f);
    };
    if (std::size_t(out) * std::size_t(in) >= (std::size_t(1) << 22))
        parallelFor(std::size_t(out), 1024, rows);
    else
        rows(0, std::size_t(out));
}

void setThreads(int threads)
{
    std::lock_guard lock(g_blasMutex);
    g_threads = std::max(1, threads);
    BlasLibrary::get().setThreads(g_blasCaps > 0 ? std::min(g_threads.load(), g_blasCapThreads) : g_threads.load());
}

ThreadLimit::ThreadLimit(int threads) : m_previous(t_threadCap)
{
    const int cap = std::max(1, threads);
    t_threadCap = m_previous > 0 ? std::min(m_previous, cap) : cap;
    std::lock_guard lock(g_blasMutex);
    g_blasCapThreads = g_blasCaps > 0 ? std::min(g_blasCapThreads, cap) : cap;
    ++g_blasCaps;
    BlasLibrary::get().setThreads(std::min(g_threads.load(), g_blasCapThreads));
}

ThreadLimit::~ThreadLimit()
{
    t_threadCap = m_previous;
    std::lock_guard lock(g_blasMutex);
    if (--g_blasCaps == 0)
        BlasLibrary::get().setThreads(g_threads.load());
}

void linear(const float *x, int rows, int in, const float *w, const float *b, int out, float *y)
{
    if (rows <= 8) { // per-token work
        for (int r = 0; r < rows; ++r)
            matvec(w, in, x + std::size_t(r) * in, in, out, 1.0f, b, y + std::size_t(r) * out);
        return;
    }
    BlasLibrary::get().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, out, in, 1.0f, x, in, w, in, 0.0f, y, out);
    if (b)
        for (int r = 0; r < rows; ++r) {
            float *row = y + std::size_t(r) * out;
            for (int o = 0; o < out; ++o)
                row[o] += b[o];
        }
}

void gemmNT(int m, int n, int k, float alpha, const float *a, int lda, const float *b, int ldb, float beta, float *c,
            int ldc)
{
    if (m == 1 && beta == 0.0f) {
        matvec(b, ldb, a, k, n, alpha, nullptr, c);
        return;
    }
    BlasLibrary::get().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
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
    BlasLibrary::get().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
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
    parallelFor(n, 1 << 16, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i)
            x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
    });
}

void softmaxRows(float *x, int rows, int cols, int ld)
{
    parallelFor(std::size_t(rows), 32, [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            float *row = x + r * ld;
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
    });
}

void add(float *a, const float *b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        a[i] += b[i];
}

} // namespace engine::kernels
