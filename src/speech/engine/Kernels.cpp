#include "Kernels.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace engine::kernels {

namespace {
int g_threads = 1;

// Runs f(begin, end) over [0, n) split across the configured threads.
template <typename F> void parallelFor(std::size_t n, std::size_t minChunk, F f)
{
    const std::size_t parts = std::min<std::size_t>(g_threads, std::max<std::size_t>(1, n / minChunk));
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
} // namespace

void setThreads(int threads)
{
    g_threads = std::max(1, threads);
    openblas_set_num_threads(g_threads);
}

void linear(const float *x, int rows, int in, const float *w, const float *b, int out, float *y)
{
    if (rows == 1) {
        if (b)
            std::copy(b, b + out, y);
        cblas_sgemv(CblasRowMajor, CblasNoTrans, out, in, 1.0f, w, in, x, 1, b ? 1.0f : 0.0f, y, 1);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, out, in, 1.0f, x, in, w, in, 0.0f, y, out);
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
    if (m == 1) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, n, k, alpha, b, ldb, a, 1, beta, c, 1);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void gemmNN(int m, int n, int k, const float *a, int lda, const float *b, int ldb, float *c, int ldc)
{
    if (m == 1) {
        cblas_sgemv(CblasRowMajor, CblasTrans, k, n, 1.0f, b, ldb, a, 1, 0.0f, c, 1);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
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
