#pragma once

// Batched matrix products through OpenBLAS (BlasLibrary), single-threaded
// inside, with blocks of rows spread over the engine's own workers.

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace engine::cpu {

// Row-major c[m][n] = alpha · a[m][k] · op(b) + beta · c, op(b) = b[k][n]
// (CblasNoTrans) or b[n][k]ᵀ (CblasTrans), with leading dimensions. Blocks
// of at least 32 rows of a go to different threads.
void sgemm(CBLAS_TRANSPOSE tb, int m, int n, int k, float alpha, const float *a, int lda, const float *b, int ldb,
           float beta, float *c, int ldc);

// Input rows per piece of a batched product when the caller can cancel: a
// check between pieces ends a cancelled pass within milliseconds.
constexpr int kCancelRows = 256;

// y[rows][n] (rows `ldy` apart) = x[rows][in] · w[n][in]ᵀ, in pieces of
// kCancelRows rows when `cancel` is given. False once cancelled.
bool batchProduct(const float *x, int rows, int in, const float *w, int n, float *y, int ldy,
                  const std::atomic<bool> *cancel);

// y[r][o] += b[o] for every row (b may be null), rows spread over the workers.
void addBias(float *y, int rows, int out, const float *b);

// y[rows][out] = x[rows][in] · Wᵀ + b (b may be null) for weights kept in
// another type than float32: blocks of weight rows (up to 4 MB of float32:
// whole matrices of the small models, a few hundred rows of the large ones)
// converted by convert(o0, n, dst) and multiplied through batchProduct.
// False once cancelled (y is then incomplete).
template <typename Convert>
bool convertedProduct(const float *x, int rows, int in, const float *b, int out, float *y,
                      const std::atomic<bool> *cancel, const Convert &convert)
{
    constexpr std::size_t kBlockFloats = std::size_t(1) << 20;
    const int blockRows = int(std::min<std::size_t>(
        std::size_t(out), std::max<std::size_t>(64, kBlockFloats / std::size_t(std::max(in, 1)))));
    thread_local std::vector<float> block;
    block.resize(std::size_t(blockRows) * std::size_t(in));
    for (int o0 = 0; o0 < out; o0 += blockRows) {
        const int n = std::min(blockRows, out - o0);
        convert(o0, n, block.data());
        if (!batchProduct(x, rows, in, block.data(), n, y + o0, out, cancel))
            return false;
    }
    addBias(y, rows, out, b);
    return true;
}

} // namespace engine::cpu
