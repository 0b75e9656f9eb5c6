#include "LowPrecisionLinear.h"

#include "BatchedProducts.h"
#include "DnnlMatmul.h"
#include "Kernels.h"
#include "LowPrecision.h"
#include "ParallelFor.h"
#include "VectorLoops.h"
#include "WeightMatrix.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine::cpu {

namespace {

// Rows of a batch per oneDNN call: a cancelled pass stops within one block.
constexpr int kBlockRows = 256;

bool cancelled(const std::atomic<bool> *cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// y[o] = value(o) for o in [0, out), ranges of rows spread over the threads
// once a product is worth the hand-over.
template <typename Value> void eachOutput(int out, int in, float *y, const Value &value)
{
    const int minRows = std::max(16, (1 << 15) / std::max(in, 1));
    const int parts = std::max(1, std::min(threadsHere(), out / minRows));
    const int step = (out + parts - 1) / parts;
    forEachTask(parts, [&](int part) {
        const int o1 = std::min(out, (part + 1) * step);
        for (int o = part * step; o < o1; ++o)
            y[o] = value(o);
    });
}

// Runs block(r0, rows, o0, cols) over the batch: blocks of kBlockRows rows,
// and, when there are fewer row blocks than threads, slices of the output
// columns too, spread over the WorkerPool. False once cancelled or when a
// block failed.
template <typename Block> bool eachBlock(int rows, int out, const std::atomic<bool> *cancel, const Block &block)
{
    const int rowBlocks = (rows + kBlockRows - 1) / kBlockRows;
    const int threads = threadsHere();
    // Column slices of at least 64 outputs, in multiples of 16.
    int colParts = rowBlocks >= threads ? 1 : (threads + rowBlocks - 1) / rowBlocks;
    colParts = std::max(1, std::min(colParts, out / 64));
    const int colStep = ((out + colParts - 1) / colParts + 15) / 16 * 16;
    colParts = (out + colStep - 1) / colStep;
    std::atomic<bool> failed{false};
    forEachTask(rowBlocks * colParts, [&](int task) {
        if (failed.load(std::memory_order_relaxed) || cancelled(cancel))
            return;
        const int r0 = (task / colParts) * kBlockRows, o0 = (task % colParts) * colStep;
        if (!block(r0, std::min(kBlockRows, rows - r0), o0, std::min(colStep, out - o0)))
            failed = true;
    });
    return !failed && !cancelled(cancel);
}

// Per-row quantization of a whole batch, spread over the threads.
void quantizeBatch(const float *x, int rows, int in, std::int8_t *q, float *scale)
{
    const int parts = std::max(1, std::min(threadsHere(), rows / 16));
    const int step = (rows + parts - 1) / parts;
    forEachTask(parts, [&](int part) {
        const int r0 = part * step, r1 = std::min(rows, r0 + step);
        if (r0 < r1)
            quantizeRows(x + std::size_t(r0) * in, r1 - r0, in, in, q + std::size_t(r0) * in, scale + r0);
    });
}

} // namespace

void linearInt8(const float *x, int rows, int in, const std::int8_t *w, const float *rowScale, const float *b,
                int out, float *y, const std::atomic<bool> *cancel)
{
    thread_local std::vector<std::int8_t> xq;
    thread_local std::vector<float> xScale;
    xq.resize(std::size_t(std::max(rows, 1)) * std::size_t(in));
    xScale.resize(std::size_t(std::max(rows, 1)));
    if (rows <= kTokenRows || !dnnlInt8Available()) {
        if (rows > kTokenRows) { // no exact oneDNN kernel: float32 blocks through OpenBLAS
            convertedProduct(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
                for (int r = 0; r < n; ++r)
                    int8ToFloat(w + std::size_t(o0 + r) * in, rowScale[o0 + r], dst + std::size_t(r) * in,
                                std::size_t(in));
            });
            return;
        }
        quantizeRows(x, rows, in, in, xq.data(), xScale.data());
        for (int r = 0; r < rows; ++r) {
            const std::int8_t *qr = xq.data() + std::size_t(r) * in;
            const float s = xScale[std::size_t(r)];
            eachOutput(out, in, y + std::size_t(r) * out, [&](int o) {
                return float(dotInt8(w + std::size_t(o) * in, qr, in)) * (s * rowScale[o]) + (b ? b[o] : 0.0f);
            });
        }
        return;
    }
    quantizeBatch(x, rows, in, xq.data(), xScale.data());
    const std::int8_t *q = xq.data();
    const float *scale = xScale.data();
    eachBlock(rows, out, cancel, [&](int r0, int n, int o0, int cols) {
        thread_local std::vector<std::int32_t> sums;
        sums.resize(std::size_t(n) * std::size_t(cols));
        if (!dnnlMatmulInt8(n, cols, in, q + std::size_t(r0) * in, w + std::size_t(o0) * in, sums.data(), cols))
            return false;
        for (int r = 0; r < n; ++r) {
            const float s = scale[r0 + r];
            const std::int32_t *sr = sums.data() + std::size_t(r) * cols;
            float *yr = y + std::size_t(r0 + r) * out + o0;
            for (int o = 0; o < cols; ++o)
                yr[o] = float(sr[o]) * (s * rowScale[o0 + o]) + (b ? b[o0 + o] : 0.0f);
        }
        return true;
    });
}

void linearInt8Groups(const float *x, int rows, int in, const std::int8_t *w, const float *groupScale,
                      const float *b, int out, float *y, const std::atomic<bool> *cancel)
{
    static_assert(kInt8Group == 64, "dotInt8Groups sums groups of 64");
    const std::size_t groups = std::size_t(in / kInt8Group);
    if (rows > kTokenRows) {
        convertedProduct(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
            for (std::size_t g = 0; g < std::size_t(n) * groups; ++g)
                int8ToFloat(w + std::size_t(o0) * in + g * kInt8Group, groupScale[std::size_t(o0) * groups + g],
                            dst + g * kInt8Group, kInt8Group);
        });
        return;
    }
    thread_local std::vector<std::int16_t> xq;
    xq.resize(std::size_t(in));
    const std::int16_t *q = xq.data(); // the workers see this thread's buffer through q only
    for (int r = 0; r < rows; ++r) {
        float s = 0;
        quantizeRow16(x + std::size_t(r) * in, in, xq.data(), &s);
        eachOutput(out, in, y + std::size_t(r) * out, [&](int o) {
            return dotInt8Groups(w + std::size_t(o) * in, groupScale + std::size_t(o) * groups, q, in) * s +
                   (b ? b[o] : 0.0f);
        });
    }
}

void linearBfloat16(const float *x, int rows, int in, const std::uint16_t *w, const float *b, int out, float *y,
                    const std::atomic<bool> *cancel)
{
    if (rows <= kTokenRows) {
        for (int r = 0; r < rows; ++r) {
            const float *xr = x + std::size_t(r) * in;
            eachOutput(out, in, y + std::size_t(r) * out,
                       [&](int o) { return dotBfloat16(w + std::size_t(o) * in, xr, in) + (b ? b[o] : 0.0f); });
        }
        return;
    }
    if (dnnlBfloat16Available()) {
        thread_local std::vector<std::uint16_t> xb;
        xb.resize(std::size_t(rows) * in);
        std::uint16_t *a = xb.data(); // the workers see this thread's buffer through a only
        parallelFor(xb.size(), std::size_t(1) << 16,
                    [&](std::size_t i0, std::size_t i1) { floatToBfloat16(x + i0, a + i0, i1 - i0); });
        if (eachBlock(rows, out, cancel, [&](int r0, int n, int o0, int cols) {
                return dnnlMatmulBfloat16(n, cols, in, a + std::size_t(r0) * in, w + std::size_t(o0) * in,
                                          y + std::size_t(r0) * out + o0, out);
            }))
            addBias(y, rows, out, b);
        return;
    }
    convertedProduct(x, rows, in, b, out, y, cancel, [&](int o0, int n, float *dst) {
        bfloat16ToFloat(w + std::size_t(o0) * in, dst, std::size_t(n) * in);
    });
}

} // namespace engine::cpu
