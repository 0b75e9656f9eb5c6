// The engine's numeric kernels against plain double-precision references:
// the vector exp/erf approximations, products split between workers, and the
// worker pool under concurrent and nested callers.

#include "Kernels.h"
#include "cpu/Avx2Loops.h"
#include "cpu/CpuFeatures.h"
#include "cpu/DnnlMatmul.h"
#include "cpu/LowPrecision.h"
#include "cpu/LowPrecisionLinear.h"
#include "cpu/ParallelFor.h"
#include "cpu/ScalarLoops.h"
#include "cpu/WorkerPool.h"

#include "LinearReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

using namespace engine::kernels;
using engine::cpu::setThreads;
using engine::cpu::ThreadLimit;
using engine::cpu::WorkerPool;

using engine::test::linearReference;
using engine::test::randomValues;

namespace {

// y equals linearReference within 1e-4 everywhere.
void expectLinearMatches(const std::vector<float> &y, const std::vector<float> &x, int rows, int in,
                         const std::vector<float> &w, const std::vector<float> &b, int out)
{
    const auto want = linearReference(x, rows, in, w, b, out);
    for (std::size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], want[i], 1e-4) << rows << "x" << in << "x" << out << " at " << i;
}

struct Threads {
    explicit Threads(int n) { setThreads(n); }
    ~Threads() { setThreads(1); }
};

} // namespace

TEST(Kernels, SoftmaxMatchesTheExactValuesIncludingMaskedAndExtremeScores)
{
    // Row lengths around the vector width, a window-sized row, masked tails
    // and scores far apart (e^-100 must come out as a tiny share, not NaN).
    struct Case {
        int cols;
        float scale;
        int masked;
    } cases[] = {{1, 1, 0}, {7, 3, 0}, {8, 3, 2}, {9, 30, 4}, {33, 100, 0}, {1500, 8, 700}};
    for (const Case &c : cases) {
        auto row = randomValues(std::size_t(c.cols), c.scale, unsigned(c.cols));
        for (int i = c.cols - c.masked; i < c.cols; ++i)
            row[std::size_t(i)] = -std::numeric_limits<float>::infinity();
        const auto input = row;
        softmaxRows(row.data(), 1, c.cols, c.cols);
        double mx = -1e300, sum = 0;
        for (float v : input)
            mx = std::max(mx, double(v));
        for (float v : input)
            sum += std::exp(double(v) - mx);
        for (int i = 0; i < c.cols; ++i) {
            const double want = std::exp(double(input[std::size_t(i)]) - mx) / sum;
            EXPECT_NEAR(row[std::size_t(i)], want, 1e-6 * want + 1e-30) << c.cols << " cols, entry " << i;
        }
    }
}

TEST(Kernels, GeluMatchesTheErfDefinitionOverTheWholeRange)
{
    std::vector<float> x;
    for (float v = -12.0f; v <= 12.0f; v += 0.0137f)
        x.push_back(v);
    x.insert(x.end(), {0.0f, -0.0f, 1e-20f, -1e-20f, 40.0f, -40.0f});
    const auto input = x;
    gelu(x.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = input[i];
        const double want = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
        EXPECT_NEAR(x[i], want, 2e-7 * std::max(1.0, std::abs(v))) << "gelu(" << v << ")";
    }
}

// Multi-head attention in double precision: out[i][head] = softmax(q·k / 8) · v
// over the keys query i sees.
static std::vector<double> attentionReference(const std::vector<float> &q, int ldq, const float *k, const float *v, int ldkv,
                                       int t, int n, int heads, int causalFrom)
{
    std::vector<double> out(std::size_t(t) * heads * kHeadWidth, 0.0);
    for (int i = 0; i < t; ++i)
        for (int h = 0; h < heads; ++h) {
            const int seen = causalFrom < 0 ? n : std::min(n, causalFrom + i + 1);
            std::vector<double> p(static_cast<std::size_t>(seen));
            double top = -1e300, sum = 0;
            for (int j = 0; j < seen; ++j) {
                double s = 0;
                for (int c = 0; c < kHeadWidth; ++c)
                    s += double(q[std::size_t(i) * ldq + h * kHeadWidth + c]) *
                         double(k[std::size_t(j) * ldkv + h * kHeadWidth + c]);
                p[std::size_t(j)] = s / 8.0;
                top = std::max(top, p[std::size_t(j)]);
            }
            for (double &x : p)
                sum += (x = std::exp(x - top));
            for (int j = 0; j < seen; ++j)
                for (int c = 0; c < kHeadWidth; ++c)
                    out[(std::size_t(i) * heads + h) * kHeadWidth + c] +=
                        p[std::size_t(j)] / sum * double(v[std::size_t(j) * ldkv + h * kHeadWidth + c]);
        }
    return out;
}

TEST(Kernels, AttentionMatchesTheReferenceForOneQueryAndForBlocks)
{
    // One query (a decoded token) over the cross-attention layout (keys and
    // values side by side in a row) and over the self-attention cache, with
    // heads that split evenly and unevenly between the threads; blocks of
    // queries with and without the causal mask.
    struct Case {
        int t, n, heads, threads, causalFrom;
        bool crossLayout;
    } cases[] = {{1, 1500, 16, 2, -1, true}, {1, 300, 5, 2, -1, true}, {1, 300, 6, 1, -1, true},
                 {1, 9, 4, 2, 8, false},     {3, 40, 4, 2, 37, false},  {130, 130, 3, 2, -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << " n=" << c.n << " heads=" << c.heads);
        Threads threads(c.threads);
        const int d = c.heads * kHeadWidth, ldkv = c.crossLayout ? 2 * d : d;
        const auto q = randomValues(std::size_t(c.t) * d, 1, 4);
        const auto kv = randomValues(std::size_t(c.n) * ldkv + (c.crossLayout ? 0 : std::size_t(c.n) * d), 1, 5);
        const float *k = kv.data();
        const float *v = c.crossLayout ? kv.data() + d : kv.data() + std::size_t(c.n) * d;
        std::vector<float> out(std::size_t(c.t) * d, std::numeric_limits<float>::quiet_NaN());
        attention(q.data(), d, k, v, ldkv, c.t, c.n, c.heads, c.causalFrom, out.data(), d);
        const auto want = attentionReference(q, d, k, v, ldkv, c.t, c.n, c.heads, c.causalFrom);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], want[i], 1e-5) << "at " << i;

        // The same keys and values kept as float16, for one query: the
        // reference is taken over the float16 values themselves.
        if (c.t != 1 || !c.crossLayout || !halfWeights())
            continue;
        std::vector<std::uint16_t> halves(kv.size());
        engine::cpu::floatToHalf(kv.data(), halves.data(), kv.size());
        std::vector<float> widened(kv.size());
        halfToFloat(halves.data(), widened.data(), kv.size());
        std::vector<float> outHalf(std::size_t(d), std::numeric_limits<float>::quiet_NaN());
        attentionOneQuery(q.data(), halves.data(), halves.data() + d, ldkv, c.n, c.heads, outHalf.data());
        const auto wantHalf =
            attentionReference(q, d, widened.data(), widened.data() + d, ldkv, 1, c.n, c.heads, c.causalFrom);
        for (std::size_t i = 0; i < outHalf.size(); ++i)
            ASSERT_NEAR(outHalf[i], wantHalf[i], 1e-5) << "float16 at " << i;
    }
}

TEST(Kernels, RowLoopsOfEachInstructionSetMatchTheReference)
{
    // The loops attention of one query is built from, plain and AVX2: row
    // counts around the four-row blocks, widths that are and are not whole
    // vectors, rows apart in a wider matrix.
    struct Loops {
        const char *name;
        void (*dotRows)(const float *, std::size_t, const float *, int, int, float *);
        void (*addWeightedRows)(const float *, std::size_t, const float *, int, float *, int);
    };
    std::vector<Loops> loops = {{"scalar", engine::cpu::scalar::dotRows, engine::cpu::scalar::addWeightedRows}};
    if (engine::cpu::cpuFeatures().avx2)
        loops.push_back({"avx2", engine::cpu::avx2::dotRows, engine::cpu::avx2::addWeightedRows});
    // The float16 loops run over values that float16 holds exactly.
    if (engine::cpu::cpuFeatures().avx2 && halfWeights())
        loops.push_back({"avx2 float16", nullptr, nullptr});
    const std::size_t lda = 150;
    const auto a = randomValues(9 * lda, 1, 6);
    std::vector<std::uint16_t> halves(a.size());
    engine::cpu::floatToHalf(a.data(), halves.data(), a.size());
    std::vector<float> widened(a.size());
    halfToFloat(halves.data(), widened.data(), a.size());
    const auto x = randomValues(lda, 1, 7);
    for (const Loops &l : loops)
        for (int n : {64, 13, 72})
            for (int rows : {1, 4, 7, 9}) {
                SCOPED_TRACE(testing::Message() << l.name << " n=" << n << " rows=" << rows);
                std::vector<float> dots(std::size_t(rows), std::numeric_limits<float>::quiet_NaN());
                std::vector<float> y(x.begin(), x.begin() + n);
                if (l.dotRows) {
                    l.dotRows(a.data(), lda, x.data(), n, rows, dots.data());
                    l.addWeightedRows(a.data(), lda, x.data(), rows, y.data(), n);
                } else {
                    engine::cpu::avx2::dotRowsHalf(halves.data(), lda, x.data(), n, rows, dots.data());
                    engine::cpu::avx2::addWeightedRowsHalf(halves.data(), lda, x.data(), rows, y.data(), n);
                }
                const std::vector<float> &values = l.dotRows ? a : widened;
                for (int r = 0; r < rows; ++r) {
                    double want = 0;
                    for (int i = 0; i < n; ++i)
                        want += double(values[std::size_t(r) * lda + std::size_t(i)]) * double(x[std::size_t(i)]);
                    ASSERT_NEAR(dots[std::size_t(r)], want, 1e-4) << "row " << r;
                }
                for (int i = 0; i < n; ++i) {
                    double want = x[std::size_t(i)];
                    for (int r = 0; r < rows; ++r)
                        want += double(x[std::size_t(r)]) * double(values[std::size_t(r) * lda + std::size_t(i)]);
                    ASSERT_NEAR(y[std::size_t(i)], want, 1e-4) << "value " << i;
                }
            }
}

TEST(Kernels, ProductsSplitBetweenWorkersEqualTheReference)
{
    // Per-token shapes (1 and 8 rows), batch shapes around the split sizes,
    // with one and two threads and under a one-thread cap.
    struct Case {
        int rows, in, out, threads;
        bool capped;
    } cases[] = {{1, 384, 1536, 2, false}, {8, 64, 1500, 2, false}, {9, 100, 37, 2, false},
                 {100, 384, 1152, 2, false}, {100, 384, 1152, 1, false}, {257, 96, 200, 2, true}};
    for (const Case &c : cases) {
        Threads threads(c.threads);
        const auto x = randomValues(std::size_t(c.rows) * c.in, 1, 1);
        const auto w = randomValues(std::size_t(c.out) * c.in, 0.2f, 2);
        const auto b = randomValues(std::size_t(c.out), 1, 3);
        std::vector<float> y(std::size_t(c.rows) * c.out, std::numeric_limits<float>::quiet_NaN());
        {
            std::optional<ThreadLimit> cap;
            if (c.capped)
                cap.emplace(1);
            linear(x.data(), c.rows, engine::WeightMatrix::float32(c.out, c.in, w), b.data(), y.data());
        }
        ASSERT_NO_FATAL_FAILURE(expectLinearMatches(y, x, c.rows, c.in, w, b, c.out));
    }
}

TEST(Kernels, HalfPrecisionWeightsConvertExactlyAndMultiplyLikeTheirFloatValues)
{
    const std::pair<std::uint16_t, float> known[] = {
        {0x3C00, 1.0f}, {0xC000, -2.0f}, {0x7BFF, 65504.0f}, {0x0001, 5.9604645e-8f}, {0x8000, -0.0f},
        {0x3555, 0.33325195f}, {0x7C00, std::numeric_limits<float>::infinity()}};
    for (const auto &[bits, value] : known) {
        float f = 0;
        halfToFloat(&bits, &f, 1);
        EXPECT_EQ(f, value) << std::hex << bits;
    }
    if (!halfWeights())
        GTEST_SKIP() << "no F16C on this CPU";

    // Random weights of magnitude up to ~0.25, as float16 bits.
    std::mt19937 rng(7);
    auto halves = [&](std::size_t n) {
        std::vector<std::uint16_t> h(n);
        for (auto &v : h)
            v = std::uint16_t((rng() & 0x8000) | (0x2000 + rng() % 0x1400));
        return h;
    };
    // One token and a prompt-sized batch (converted in blocks), with an
    // input width that leaves a remainder after the vector loop.
    for (const auto &[rows, in, out] : {std::tuple{1, 388, 600}, std::tuple{40, 100, 513}}) {
        Threads threads(2);
        const auto w16 = halves(std::size_t(out) * in);
        std::vector<float> w(w16.size());
        halfToFloat(w16.data(), w.data(), w.size());
        const auto x = randomValues(std::size_t(rows) * in, 1, 4);
        const auto b = randomValues(std::size_t(out), 1, 5);
        std::vector<float> y(std::size_t(rows) * out);
        linear(x.data(), rows, engine::WeightMatrix::float16(out, in, w16), b.data(), y.data());
        ASSERT_NO_FATAL_FAILURE(expectLinearMatches(y, x, rows, in, w, b, out));
    }
}

TEST(Kernels, Int8WeightsMultiplyLikeTheirScaledValues)
{
    // One token and a batch; input widths with and without a vector tail.
    for (const auto &[rows, in, out] : {std::tuple{1, 384, 300}, std::tuple{2, 77, 40}, std::tuple{30, 64, 520}}) {
        Threads threads(2);
        std::mt19937 rng{unsigned(in)};
        std::vector<std::int8_t> q(std::size_t(out) * in);
        for (auto &v : q)
            v = std::int8_t(int(rng() % 255) - 127);
        std::vector<float> rowScale(static_cast<std::size_t>(out)), w(q.size());
        for (int o = 0; o < out; ++o) {
            rowScale[std::size_t(o)] = 1.0f / float(100 + o);
            for (int i = 0; i < in; ++i)
                w[std::size_t(o) * in + i] = float(q[std::size_t(o) * in + i]) * rowScale[std::size_t(o)];
        }
        const auto x = randomValues(std::size_t(rows) * in, 1, 6);
        const auto b = randomValues(std::size_t(out), 1, 7);
        std::vector<float> y(std::size_t(rows) * out);
        linear(x.data(), rows, engine::WeightMatrix::int8(out, in, q, rowScale), b.data(), y.data());
        ASSERT_NO_FATAL_FAILURE(expectLinearMatches(y, x, rows, in, w, b, out));
    }
}

TEST(Kernels, Bfloat16WeightsMultiplyLikeTheirFloatValues)
{
    // One token and a batch; input widths with and without a vector tail.
    for (const auto &[rows, in, out] : {std::tuple{1, 384, 300}, std::tuple{3, 71, 40}, std::tuple{30, 64, 520}}) {
        Threads threads(2);
        const auto values = randomValues(std::size_t(out) * in, 0.3f, unsigned(in));
        std::vector<std::uint16_t> bits(values.size());
        std::vector<float> w(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint32_t u;
            std::memcpy(&u, &values[i], 4);
            bits[i] = std::uint16_t(u >> 16);
            bfloat16ToFloat(&bits[i], &w[i], 1);
            std::uint32_t back;
            std::memcpy(&back, &w[i], 4);
            ASSERT_EQ(back, u & 0xffff0000u) << "bfloat16 of " << values[i];
        }
        const auto matrix = engine::WeightMatrix::bfloat16(out, in, bits);
        std::vector<float> row(static_cast<std::size_t>(in));
        matrix.row(out - 1, row.data());
        ASSERT_TRUE(std::equal(row.begin(), row.end(), w.end() - in));
        const auto x = randomValues(std::size_t(rows) * in, 1, 8);
        const auto b = randomValues(std::size_t(out), 1, 9);
        std::vector<float> y(std::size_t(rows) * out);
        linear(x.data(), rows, matrix, b.data(), y.data());
        // Where the CPU multiplies bfloat16 itself, a batch's inputs are
        // rounded to bfloat16 as well; the sums are then those of the rounded
        // inputs.
        auto used = x;
        if (rows > engine::cpu::kTokenRows && engine::cpu::dnnlBfloat16Available()) {
            std::vector<std::uint16_t> rounded(x.size());
            engine::cpu::floatToBfloat16(x.data(), rounded.data(), x.size());
            bfloat16ToFloat(rounded.data(), used.data(), x.size());
        }
        ASSERT_NO_FATAL_FAILURE(expectLinearMatches(y, used, rows, in, w, b, out));
    }
}

TEST(WorkerPool, ConcurrentAndNestedCallersEachRunEveryPartOnce)
{
    Threads threads(2);
    auto &pool = WorkerPool::get();
    auto job = [&pool](int parts, std::vector<int> &hits) {
        hits.assign(std::size_t(parts) * 4, 0);
        pool.run(parts, 2, [&](int p) {
            // A nested call runs inline on whichever thread got the part.
            pool.run(4, 2, [&](int q) { ++hits[std::size_t(p) * 4 + std::size_t(q)]; });
        });
    };
    std::vector<int> a, b;
    std::thread other([&] {
        for (int i = 0; i < 500; ++i) {
            job(3, b);
            ASSERT_EQ(std::count(b.begin(), b.end(), 1), 12);
        }
    });
    for (int i = 0; i < 500; ++i) {
        job(2, a);
        ASSERT_EQ(std::count(a.begin(), a.end(), 1), 8);
    }
    other.join();
}
