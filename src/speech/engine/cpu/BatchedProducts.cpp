#include "BatchedProducts.h"

#include "BlasLibrary.h"
#include "ParallelFor.h"

#include <algorithm>
#include <cstddef>

namespace engine::cpu {

// OpenBLAS runs single-threaded and the row blocks are spread over our own
// workers, so its idle threads never spin against ours.
void sgemm(CBLAS_TRANSPOSE tb, int m, int n, int k, float alpha, const float *a, int lda, const float *b, int ldb,
           float beta, float *c, int ldc)
{
    constexpr int kMinRows = 32;
    parallelFor(std::size_t(m), kMinRows, [&](std::size_t r0, std::size_t r1) {
        BlasLibrary::get().sgemm(CblasRowMajor, CblasNoTrans, tb, int(r1 - r0), n, k, alpha,
                                 a + r0 * std::size_t(lda), lda, b, ldb, beta, c + r0 * std::size_t(ldc), ldc);
    });
}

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

} // namespace engine::cpu
