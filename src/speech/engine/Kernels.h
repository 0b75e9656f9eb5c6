#pragma once

// The network's operations, stateless, on row-major float32 activations
// (weights in the type they are kept in: WeightMatrix). Built from the cpu/
// rung: batched products through OpenBLAS (cpu/BatchedProducts), our own
// vector loops per instruction set (cpu/VectorLoops), split between the
// cores by the engine's workers (cpu/ParallelFor).

#include "WeightMatrix.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::kernels {

// y[rows, out] = x[rows, in] · Wᵀ + b (b may be null), W [out][in] in the
// type it is kept in. Per-token rows (up to 8) read the stored weights
// directly; batches go through OpenBLAS, weights other than float32
// converted to float32 in blocks of rows. Batches check `cancel` every 256
// input rows and stop once it is set, leaving y incomplete (the caller
// throws). float16 weights only when halfWeights() is true.
void linear(const float *x, int rows, const WeightMatrix &w, const float *b, float *y,
            const std::atomic<bool> *cancel = nullptr);

// Whether this CPU converts float16 in hardware (F16C), which the float16
// products above need to keep up with float32 ones.
bool halfWeights();

// IEEE float16 to float32, exactly.
void halfToFloat(const std::uint16_t *in, float *out, std::size_t n);

// bfloat16 to float32, exactly.
void bfloat16ToFloat(const std::uint16_t *in, float *out, std::size_t n);

// int8 to float32: out[i] = q[i] · scale.
void int8ToFloat(const std::int8_t *q, float scale, float *out, std::size_t n);

// y[out] = alpha · W[out][in] · x + b (b may be null), rows of W `ldw` apart.
// Runs on the calling thread unless the product is large.
void matvec(const float *w, int ldw, const float *x, int in, int out, float alpha, const float *b, float *y);

// c[m, n] = alpha · a[m, k] · b[n, k]ᵀ (+ beta · c), with leading dimensions.
void gemmNT(int m, int n, int k, float alpha, const float *a, int lda, const float *b, int ldb, float beta, float *c,
            int ldc);
// c[m, n] = a[m, k] · b[k, n], with leading dimensions.
void gemmNN(int m, int n, int k, const float *a, int lda, const float *b, int ldb, float *c, int ldc);

// Width of every attention head.
constexpr int kHeadWidth = 64;

// Multi-head attention of `t` queries over `n` keys/values, kHeadWidth-wide
// heads. q: [t][ldq], k/v: [n][ldkv]; out: [t][ldo], heads side by side.
// With `causalFrom` >= 0, query i sees keys 0..causalFrom+i only. Heads and
// blocks of queries are spread over the threads; a block's scores stay in
// cache between the three steps. Throws EngineError{cancelled} once `cancel`
// is set.
void attention(const float *q, int ldq, const float *k, const float *v, int ldkv, int t, int n, int heads,
               int causalFrom, float *out, int ldo, const std::atomic<bool> *cancel = nullptr);

// The same for one query over float16 keys and values (k/v: [n][ldkv]) that
// it all sees; only with halfWeights().
void attentionOneQuery(const float *q, const std::uint16_t *k, const std::uint16_t *v, int ldkv, int n, int heads,
                       float *out);

// out = (x - mean) / sqrt(var + 1e-5) · gamma + beta, row by row.
void layerNorm(const float *x, int rows, int d, const float *gamma, const float *beta, float *out);

// x = x · 0.5 · (1 + erf(x / √2)), in place.
void gelu(float *x, std::size_t n);

// Numerically stable softmax of each row, in place.
void softmaxRows(float *x, int rows, int cols, int ld);

// a += b
void add(float *a, const float *b, std::size_t n);

} // namespace engine::kernels
