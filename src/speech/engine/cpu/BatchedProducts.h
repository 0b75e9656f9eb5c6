#pragma once

// Batched matrix products through OpenBLAS (BlasLibrary), single-threaded
// inside, with blocks of rows spread over the engine's own workers.

#include <cblas.h>

#include <atomic>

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

} // namespace engine::cpu
