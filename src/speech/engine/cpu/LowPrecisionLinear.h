#pragma once

// Linear layers in the low-precision compute types: y[rows][out] =
// x[rows][in] · Wᵀ + b (b may be null), x and y float32. Batches (more than
// a few rows) go through oneDNN in blocks of 256 rows spread over the
// WorkerPool, checking `cancel` between blocks and stopping once it is set
// (y is then incomplete and the caller throws). A few rows (the decoder's
// tokens) run our own memory-bound loops over the weights as stored.

#include <atomic>
#include <cstdint>

namespace engine::cpu {

// Up to this many rows are per-token work (our own loops); more are a batch.
constexpr int kTokenRows = 8;

// int8 weights, W[o][i] = w[o][i] · rowScale[o]; each row of x is quantized
// to int8 with a scale of its own and the sums are exact int32.
void linearInt8(const float *x, int rows, int in, const std::int8_t *w, const float *rowScale, const float *b,
                int out, float *y, const std::atomic<bool> *cancel = nullptr);

// int8 weights with a scale per group of 64, W[o][i] = w[o][i] ·
// groupScale[o][i / 64] (in a multiple of 64). Per token each row of x is
// quantized to 16 bits and every group summed exactly in int32; batches
// convert blocks of weights to float32 for OpenBLAS.
void linearInt8Groups(const float *x, int rows, int in, const std::int8_t *w, const float *groupScale,
                      const float *b, int out, float *y, const std::atomic<bool> *cancel = nullptr);

// bfloat16 weights. Per token and where oneDNN has no bfloat16 kernel (CPUs
// without AVX-512) the activations stay float32; oneDNN's batches round
// them to bfloat16.
void linearBfloat16(const float *x, int rows, int in, const std::uint16_t *w, const float *b, int out, float *y,
                    const std::atomic<bool> *cancel = nullptr);

} // namespace engine::cpu
