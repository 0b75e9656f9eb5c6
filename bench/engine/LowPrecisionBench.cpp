// wispel-lowprec-bench [--threads N] [--repeat N]
// The matrix products of the compute types on Whisper base's shapes, one
// line each (best of `repeat`, milliseconds): the encoder's batches (1500
// rows) and the decoder's per-token products (1 row), float32 (OpenBLAS /
// our loops), float16 as stored, int8 (oneDNN / our int8 loops), bfloat16
// and int8 with a scale per 64 weights (int8_decoder's decoder).
// Also the two ways of threading oneDNN: blocks of 256 rows on our
// WorkerPool with one OpenMP thread each (what the engine does), against one
// call with an OpenMP team of N threads while our pool runs the work in
// between (a softmax pass standing for the attention).

#include "Kernels.h"
#include "cpu/CpuIsa.h"
#include "cpu/DnnlMatmul.h"
#include "cpu/LowPrecision.h"
#include "cpu/LowPrecisionLinear.h"
#include "cpu/ParallelFor.h"
#include "WeightConversion.h"
#include "WeightMatrix.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "LinearReference.h"

using engine::test::randomValues;

namespace {

double bestMs(int repeat, const std::function<void()> &f)
{
    f(); // warm up: primitives, buffers, page faults
    double best = 1e30;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    int threads = 2, repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--threads")
            threads = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--repeat")
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    using namespace engine;
    cpu::setThreads(threads);
    std::printf("# tier %s, oneDNN int8 %s, bf16 %s\n", cpu::isaTierName(cpu::isaTier()),
                cpu::dnnlImplementation(false), cpu::dnnlImplementation(true));
    struct Shape {
        const char *name;
        int rows, in, out;
    } shapes[] = {{"enc qkv", 1500, 512, 1536}, {"enc ffn1", 1500, 512, 2048}, {"enc ffn2", 1500, 2048, 512},
                  {"tok ffn1", 1, 512, 2048},   {"tok ffn2", 1, 2048, 512},   {"tok logits", 1, 512, 51865}};
    std::printf("%-11s %9s %9s %9s %9s %9s\n", "product", "float32", "float16", "int8", "bfloat16", "int8/64");
    for (const Shape &s : shapes) {
        const auto x = randomValues(std::size_t(s.rows) * s.in, 1, 1);
        const auto w = randomValues(std::size_t(s.out) * s.in, 0.1f, 2);
        const auto b = randomValues(std::size_t(s.out), 0.1f, 3);
        std::vector<std::uint16_t> half(w.size()), bf16(w.size());
        cpu::floatToHalf(w.data(), half.data(), w.size());
        cpu::floatToBfloat16(w.data(), bf16.data(), w.size());
        std::vector<std::int8_t> q(w.size());
        std::vector<float> scale(static_cast<std::size_t>(s.out));
        cpu::quantizeRows(w.data(), s.out, s.in, s.in, q.data(), scale.data());
        std::vector<float> y(std::size_t(s.rows) * s.out);
        const std::atomic<bool> cancel{false};
        const auto w32 = WeightMatrix::float32(s.out, s.in, w);
        const auto w16 = WeightMatrix::float16(s.out, s.in, half);
        const auto wGroups = convertWeights(WeightMatrix::float32(s.out, s.in, w), DataType::int8Groups);
        const double f32 = bestMs(repeat, [&] { kernels::linear(x.data(), s.rows, w32, b.data(), y.data(), &cancel); });
        const double f16 = bestMs(repeat, [&] { kernels::linear(x.data(), s.rows, w16, b.data(), y.data(), &cancel); });
        const double i8 = bestMs(repeat, [&] { cpu::linearInt8(x.data(), s.rows, s.in, q.data(), scale.data(), b.data(), s.out, y.data(), &cancel); });
        const double b16 = bestMs(repeat, [&] { cpu::linearBfloat16(x.data(), s.rows, s.in, bf16.data(), b.data(), s.out, y.data(), &cancel); });
        const double g8 = bestMs(repeat, [&] { kernels::linear(x.data(), s.rows, wGroups, b.data(), y.data(), &cancel); });
        std::printf("%-11s %9.3f %9.3f %9.3f %9.3f %9.3f\n", s.name, f32, f16, i8, b16, g8);
    }

    // Threading of oneDNN: the encoder's ffn1 product and a softmax pass over
    // attention-sized scores after it, ten times over.
    if (cpu::dnnlInt8Available()) {
        const int rows = 1500, in = 512, out = 2048;
        const auto x = randomValues(std::size_t(rows) * in, 1, 4);
        const auto w = randomValues(std::size_t(out) * in, 0.1f, 5);
        std::vector<std::int8_t> qx(x.size()), qw(w.size());
        std::vector<float> sx(static_cast<std::size_t>(rows)), sw(static_cast<std::size_t>(out));
        cpu::quantizeRows(x.data(), rows, in, in, qx.data(), sx.data());
        cpu::quantizeRows(w.data(), out, in, in, qw.data(), sw.data());
        std::vector<std::int32_t> sums(std::size_t(rows) * out);
        auto scores = randomValues(std::size_t(1500) * 1500, 4, 6);
        const auto softmax = [&] { kernels::softmaxRows(scores.data(), 1500, 1500, 1500); };
        const double pool = bestMs(repeat, [&] {
            for (int i = 0; i < 10; ++i) {
                const int blocks = (rows + 255) / 256;
                cpu::forEachTask(blocks, [&](int blk) {
                    const int r0 = blk * 256, n = std::min(256, rows - r0);
                    cpu::dnnlMatmulInt8(n, out, in, qx.data() + std::size_t(r0) * in, qw.data(),
                                        sums.data() + std::size_t(r0) * out, out);
                });
                softmax();
            }
        });
        omp_set_num_threads(threads);
        const double team = bestMs(repeat, [&] {
            for (int i = 0; i < 10; ++i) {
                cpu::dnnlMatmulInt8(rows, out, in, qx.data(), qw.data(), sums.data(), out);
                softmax();
            }
        });
        const double teamAlone = bestMs(repeat, [&] {
            for (int i = 0; i < 10; ++i)
                cpu::dnnlMatmulInt8(rows, out, in, qx.data(), qw.data(), sums.data(), out);
        });
        omp_set_num_threads(1);
        const double poolAlone = bestMs(repeat, [&] {
            for (int i = 0; i < 10; ++i) {
                cpu::forEachTask((rows + 255) / 256, [&](int blk) {
                    const int r0 = blk * 256, n = std::min(256, rows - r0);
                    cpu::dnnlMatmulInt8(n, out, in, qx.data() + std::size_t(r0) * in, qw.data(),
                                        sums.data() + std::size_t(r0) * out, out);
                });
            }
        });
        const double softmaxAlone = bestMs(repeat, [&] {
            for (int i = 0; i < 10; ++i)
                softmax();
        });
        std::printf("# oneDNN threading, 10 x (int8 1500x512x2048 + softmax 1500x1500), ms:\n");
        std::printf("pool_blocks\t%.1f\t(products alone %.1f)\n", pool, poolAlone);
        std::printf("openmp_team\t%.1f\t(products alone %.1f)\n", team, teamAlone);
        std::printf("softmax_alone\t%.1f\n", softmaxAlone);
    }
    return 0;
}
