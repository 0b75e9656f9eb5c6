#include "Kernels.h"

#include "Cancellation.h"
#include "cpu/BatchedProducts.h"
#include "cpu/CpuFeatures.h"
#include "cpu/LowPrecisionLinear.h"
#include "cpu/ParallelFor.h"
#include "cpu/VectorLoops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace engine::kernels {

using cpu::batchProduct;
using cpu::dot;
using cpu::parallelFor;
using cpu::sgemm;

namespace {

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

} // namespace

void matvec(const float *w, int ldw, const float *x, int in, int out, float alpha, const float *b, float *y)
{
    eachRow(out, in, y,
            [&](std::size_t r) { return alpha * dot(w + r * std::size_t(ldw), x, in) + (b ? b[r] : 0.0f); });
}

bool halfWeights() { return cpu::cpuFeatures().f16c; }

void halfToFloat(const std::uint16_t *in, float *out, std::size_t n) { cpu::halfToFloat(in, out, n); }

void bfloat16ToFloat(const std::uint16_t *in, float *out, std::size_t n) { cpu::bfloat16ToFloat(in, out, n); }

void int8ToFloat(const std::int8_t *q, float scale, float *out, std::size_t n) { cpu::int8ToFloat(q, scale, out, n); }

namespace {

void linearFloat16(const float *x, int rows, int in, const std::uint16_t *w, const float *b, int out, float *y,
                   const std::atomic<bool> *cancel)
{
    if (rows <= 8) { // per-token work: read the half-size weights directly
        perTokenLinear(x, rows, in, b, out, y,
                       [&](std::size_t o, const float *xr) { return cpu::dotHalf(w + o * std::size_t(in), xr, in); });
        return;
    }
    cpu::convertedProduct(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
        halfToFloat(w + std::size_t(o0) * in, dst, std::size_t(n) * in);
    });
}

void linearInt8(const float *x, int rows, int in, const std::int8_t *w, const float *rowScale, const float *b, int out,
                float *y, const std::atomic<bool> *cancel)
{
    if (rows <= 8) { // per-token work: read the quarter-size weights directly
        perTokenLinear(x, rows, in, b, out, y, [&](std::size_t o, const float *xr) {
            return cpu::dotInt8(w + o * std::size_t(in), xr, in) * rowScale[o];
        });
        return;
    }
    cpu::convertedProduct(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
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
        cpu::addBias(y, rows, out, b);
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
        cpu::linearBfloat16(x, rows, w.in, w.half.data(), b, w.out, y, cancel);
        break;
    case DataType::int8:
        if (w.quantizedInput)
            cpu::linearInt8(x, rows, w.in, w.q8.data(), w.rowScale.data(), b, w.out, y, cancel);
        else
            linearInt8(x, rows, w.in, w.q8.data(), w.rowScale.data(), b, w.out, y, cancel);
        break;
    case DataType::int8Groups:
        cpu::linearInt8Groups(x, rows, w.in, w.q8.data(), w.groupScale.data(), b, w.out, y, cancel);
        break;
    }
}

namespace {

// One query (a token being decoded) over n keys and values. The heads are
// split into one run per thread, and each run reads the keys, then the
// values, in blocks of rows, every head of the run in each block: a head's 64
// values are a small piece of a row, and reading them head by head went
// through every row of a large cache (and every page of it) once per head.
// Rows of float32 or float16 (the loops for each).
struct FloatRows {
    static void dots(const float *a, std::size_t lda, const float *x, int n, int rows, float *out)
    {
        cpu::dotRows(a, lda, x, n, rows, out);
    }
    static void addWeighted(const float *a, std::size_t lda, const float *w, int rows, float *y, int n)
    {
        cpu::addWeightedRows(a, lda, w, rows, y, n);
    }
};
struct HalfRows {
    static void dots(const std::uint16_t *a, std::size_t lda, const float *x, int n, int rows, float *out)
    {
        cpu::dotRowsHalf(a, lda, x, n, rows, out);
    }
    static void addWeighted(const std::uint16_t *a, std::size_t lda, const float *w, int rows, float *y, int n)
    {
        cpu::addWeightedRowsHalf(a, lda, w, rows, y, n);
    }
};

template <typename Rows, typename T>
void attendOneQuery(const float *q, const T *k, const T *v, int ldkv, int n, int heads, float scale, float *out)
{
    constexpr int kRows = 16;
    const int runs = std::max(1, std::min(heads, cpu::threadsHere()));
    cpu::forEachTask(runs, [&](int run) {
        const int h0 = heads * run / runs, h1 = heads * (run + 1) / runs, count = h1 - h0;
        thread_local std::vector<float> scores;
        scores.resize(std::size_t(count) * n);
        for (int j = 0; j < n; j += kRows) {
            const int rows = std::min(kRows, n - j);
            for (int h = 0; h < count; ++h) {
                const int off = (h0 + h) * kHeadWidth;
                Rows::dots(k + std::size_t(j) * ldkv + off, std::size_t(ldkv), q + off, kHeadWidth, rows,
                           scores.data() + std::size_t(h) * n + j);
            }
        }
        for (int h = 0; h < count; ++h) {
            float *row = scores.data() + std::size_t(h) * n;
            for (int j = 0; j < n; ++j)
                row[j] *= scale;
            cpu::softmaxRow(row, n);
        }
        float *o = out + std::size_t(h0) * kHeadWidth;
        std::fill(o, o + std::size_t(count) * kHeadWidth, 0.0f);
        for (int j = 0; j < n; j += kRows) {
            const int rows = std::min(kRows, n - j);
            for (int h = 0; h < count; ++h)
                Rows::addWeighted(v + std::size_t(j) * ldkv + std::size_t(h0 + h) * kHeadWidth, std::size_t(ldkv),
                                  scores.data() + std::size_t(h) * n + j, rows, o + std::size_t(h) * kHeadWidth,
                                  kHeadWidth);
        }
    });
}

} // namespace

void attention(const float *q, int ldq, const float *k, const float *v, int ldkv, int t, int n, int heads,
               int causalFrom, float *out, int ldo, const std::atomic<bool> *cancel)
{
    constexpr int kQueryBlock = 128;
    const float scale = 1.0f / std::sqrt(float(kHeadWidth));
    if (t == 1 && (causalFrom < 0 || causalFrom + 1 >= n)) { // one query that sees every key
        attendOneQuery<FloatRows>(q, k, v, ldkv, n, heads, scale, out);
        checkCancel(cancel);
        return;
    }
    const int blocks = (t + kQueryBlock - 1) / kQueryBlock;
    cpu::forEachTask(heads * blocks, [&](int task) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return; // the caller throws once every task has returned
        const int off = (task % heads) * kHeadWidth;
        const int q0 = (task / heads) * kQueryBlock, rows = std::min(kQueryBlock, t - q0);
        thread_local std::vector<float> scores;
        scores.resize(std::size_t(rows) * n);
        gemmNT(rows, n, kHeadWidth, scale, q + std::size_t(q0) * ldq + off, ldq, k + off, ldkv, 0.0f, scores.data(),
               n);
        if (causalFrom >= 0)
            for (int i = 0; i < rows; ++i)
                for (int j = causalFrom + q0 + i + 1; j < n; ++j)
                    scores[std::size_t(i) * n + j] = -std::numeric_limits<float>::infinity();
        softmaxRows(scores.data(), rows, n, n);
        gemmNN(rows, kHeadWidth, n, scores.data(), n, v + off, ldkv, out + std::size_t(q0) * ldo + off, ldo);
    });
    checkCancel(cancel);
}

void attentionOneQuery(const float *q, const std::uint16_t *k, const std::uint16_t *v, int ldkv, int n, int heads,
                       float *out)
{
    attendOneQuery<HalfRows>(q, k, v, ldkv, n, heads, 1.0f / std::sqrt(float(kHeadWidth)), out);
}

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
    parallelFor(n, 1 << 14, [&](std::size_t b, std::size_t e) { cpu::gelu(x + b, e - b); });
}

void softmaxRows(float *x, int rows, int cols, int ld)
{
    parallelFor(std::size_t(rows), 32, [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r)
            cpu::softmaxRow(x + r * ld, cols);
    });
}

void add(float *a, const float *b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        a[i] += b[i];
}

} // namespace engine::kernels
