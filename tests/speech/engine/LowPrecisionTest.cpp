// The low-precision compute types' building blocks against exact references:
// per-row int8 quantization and int8 dot products (exact sums, including the
// extremes where a 16-bit intermediate could saturate), bfloat16 and float16
// conversions, and the int8/bfloat16 linear layers against float32 for the
// batch (oneDNN) and per-token (own loops) shapes. Also the names of the
// compute types and WISPEL_CPU_ISA's tiers.

#include "ComputeType.h"
#include "Kernels.h"
#include "cpu/ComputeChoice.h"
#include "cpu/CpuIsa.h"
#include "cpu/DnnlMatmul.h"
#include "cpu/LowPrecision.h"
#include "cpu/LowPrecisionLinear.h"
#include "cpu/ParallelFor.h"
#include "cpu/VectorLoops.h"

#include "LinearReference.h"
#include "WeightConversion.h"
#include "WeightMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>

using namespace engine;
using namespace engine::cpu;

using engine::test::linearReference;
using engine::test::randomValues;

namespace {

float bits(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

struct Threads {
    explicit Threads(int n) { cpu::setThreads(n); }
    ~Threads() { cpu::setThreads(1); }
};

} // namespace

TEST(LowPrecision, RowsQuantizeSymmetricallyWithinHalfAStep)
{
    const int rows = 4, cols = 70; // a tail after the 32-wide vector loop
    auto x = randomValues(std::size_t(rows) * cols, 3, 1);
    std::fill(x.begin() + cols, x.begin() + 2 * cols, 0.0f); // a row of zeros
    x[2 * cols + 5] = -7.5f;                                 // the largest magnitude is negative
    x[3 * cols + 69] = 9.0f;                                 // ... or in the tail
    std::vector<std::int8_t> q(x.size(), 99);
    std::vector<float> scale(rows, -1);
    quantizeRows(x.data(), rows, cols, cols, q.data(), scale.data());
    EXPECT_EQ(scale[1], 0.0f);
    EXPECT_FLOAT_EQ(scale[2], 7.5f / 127);
    EXPECT_EQ(q[std::size_t(2 * cols + 5)], -127);
    EXPECT_EQ(q[std::size_t(3 * cols + 69)], 127);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < cols; ++i) {
            const std::size_t at = std::size_t(r) * cols + i;
            EXPECT_GE(q[at], -127);
            EXPECT_NEAR(q[at] * scale[std::size_t(r)], x[at], scale[std::size_t(r)] * 0.5001f + 1e-30f)
                << "row " << r << " col " << i;
        }
}

TEST(LowPrecision, Int8DotProductsAreExactAtEveryLengthAndExtreme)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-128, 127), act(-127, 127);
    for (int n : {1, 31, 32, 33, 63, 64, 65, 200, 1280, 5120}) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::vector<std::int8_t> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                // 0: random; 1: -128 weights against +127 (the largest pair
                // sums); 2: +127 against -127 with alternating signs.
                a[std::size_t(i)] = std::int8_t(pattern == 0 ? any(rng) : pattern == 1 ? -128 : (i % 2 ? 127 : -127));
                b[std::size_t(i)] = std::int8_t(pattern == 0 ? act(rng) : pattern == 1 ? 127 : (i % 2 ? -127 : 127));
            }
            std::int64_t want = 0;
            for (int i = 0; i < n; ++i)
                want += std::int64_t(a[std::size_t(i)]) * b[std::size_t(i)];
            EXPECT_EQ(dotInt8(a.data(), b.data(), n), want) << n << " values, pattern " << pattern;
        }
    }
}

// The grouped products of int8_decoder: 16-bit activations within half a
// step, and each group of 64 summed exactly before its scale, at the extremes
// (127 · 32767 everywhere) too; only the final float sum over groups rounds.
TEST(LowPrecision, Int8GroupProductsSumEachGroupExactly)
{
    std::vector<float> x = randomValues(512, 2, 9);
    x[100] = -3.5f;
    std::vector<std::int16_t> q16(x.size());
    float s16 = 0;
    quantizeRow16(x.data(), int(x.size()), q16.data(), &s16);
    EXPECT_FLOAT_EQ(s16, 3.5f / 32767.0f);
    EXPECT_EQ(q16[100], -32767);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_LE(std::abs(q16[i] * s16 - x[i]), 0.5f * s16 * 1.0001f) << i;
    std::vector<float> zeros(64, 0.0f);
    quantizeRow16(zeros.data(), 64, q16.data(), &s16);
    EXPECT_EQ(s16, 0.0f);
    EXPECT_EQ(q16[0], 0);

    std::mt19937 rng(5);
    std::uniform_int_distribution<int> weight(-127, 127), act(-32767, 32767);
    for (int n : {64, 128, 512, 2048}) {
        for (int pattern = 0; pattern < 2; ++pattern) {
            std::vector<std::int8_t> w(static_cast<std::size_t>(n));
            std::vector<std::int16_t> a(static_cast<std::size_t>(n));
            std::vector<float> scale(static_cast<std::size_t>(n / 64));
            for (int i = 0; i < n; ++i) {
                w[std::size_t(i)] = std::int8_t(pattern ? (i % 3 ? 127 : -127) : weight(rng));
                a[std::size_t(i)] = std::int16_t(pattern ? (i % 3 ? 32767 : -32767) : act(rng));
            }
            for (std::size_t g = 0; g < scale.size(); ++g)
                scale[g] = std::ldexp(1.0f, -int(g % 7) - 20); // powers of two: exact products
            double want = 0, size = 0;
            for (int g = 0; g < n / 64; ++g) {
                std::int64_t sum = 0;
                for (int i = g * 64; i < (g + 1) * 64; ++i)
                    sum += std::int64_t(w[std::size_t(i)]) * a[std::size_t(i)];
                want += double(sum) * scale[std::size_t(g)];
                size += std::abs(double(sum) * scale[std::size_t(g)]);
            }
            EXPECT_NEAR(dotInt8Groups(w.data(), scale.data(), a.data(), n), want, 1e-6 * size + 1e-30)
                << n << " values, pattern " << pattern;
        }
    }
}

TEST(LowPrecision, BfloatAndHalfConversionsRoundToNearestEven)
{
    struct Case {
        std::uint32_t in;
        std::uint16_t bf16;
    } bfCases[] = {
        {0x3f800000u, 0x3f80}, // 1
        {0x3f808000u, 0x3f80}, // halfway, even stays
        {0x3f818000u, 0x3f82}, // halfway, odd rounds up
        {0x3f808001u, 0x3f81}, // above halfway
        {0x7f7fffffu, 0x7f80}, // largest float rounds to infinity
        {0xff800000u, 0xff80}, // -infinity
        {0x80000000u, 0x8000}, // -0
    };
    for (const Case &c : bfCases) {
        std::uint16_t out = 0;
        const float f = bits(c.in);
        floatToBfloat16(&f, &out, 1);
        EXPECT_EQ(out, c.bf16) << std::hex << c.in;
        float back = 0;
        bfloat16ToFloat(&out, &back, 1);
        std::uint32_t backBits;
        std::memcpy(&backBits, &back, 4);
        EXPECT_EQ(backBits, std::uint32_t(c.bf16) << 16);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uint16_t nanOut = 0;
    floatToBfloat16(&nan, &nanOut, 1);
    float nanBack = 0;
    bfloat16ToFloat(&nanOut, &nanBack, 1);
    EXPECT_TRUE(std::isnan(nanBack));

    // Every finite float16 survives the round trip through float32 (the
    // vector loop and its tail both see every value).
    std::vector<std::uint16_t> all;
    for (std::uint32_t h = 0; h < 0x10000u; ++h)
        if ((h & 0x7c00u) != 0x7c00u)
            all.push_back(std::uint16_t(h));
    std::vector<float> asFloat(all.size());
    kernels::halfToFloat(all.data(), asFloat.data(), all.size());
    std::vector<std::uint16_t> again(all.size());
    floatToHalf(asFloat.data(), again.data(), asFloat.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(again[i], all[i]) << "float16 " << std::hex << all[i];
    // Halfway between two halves and beyond the largest.
    const std::pair<float, std::uint16_t> halfCases[] = {
        {1.0f + 1.0f / 2048, 0x3c00}, {1.0f + 3.0f / 2048, 0x3c02}, {65520.0f, 0x7c00}, {-1e9f, 0xfc00},
        {1e-9f, 0x0000}, {bits(0x33000001u), 0x0001}};
    for (const auto &[value, want] : halfCases) {
        std::uint16_t out = 0;
        floatToHalf(&value, &out, 1);
        EXPECT_EQ(out, want) << value;
    }
}

// int8 (weights quantized per row, activations per row on the fly) and
// bfloat16 layers against the float32 values they stand for, at batch and
// per-token shapes, within a tolerance per type relative to the outputs'
// spread.
TEST(LowPrecision, LinearLayersMatchFloat32WithinTheirTypesTolerance)
{
    struct Case {
        int rows, in, out, threads;
    } cases[] = {{1, 384, 1536, 2}, {3, 67, 130, 1}, {8, 512, 300, 2},     {9, 64, 37, 2},
                 {300, 384, 1152, 2}, {600, 96, 200, 1}, {1500, 64, 128, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.in) + "x" + std::to_string(c.out));
        Threads threads(c.threads);
        const auto x = randomValues(std::size_t(c.rows) * c.in, 1, 1);
        const auto w = randomValues(std::size_t(c.out) * c.in, 0.2f, 2);
        const auto b = randomValues(std::size_t(c.out), 1, 3);
        const auto want = linearReference(x, c.rows, c.in, w, b, c.out);
        double spread = 0;
        for (double v : want)
            spread += v * v;
        spread = std::sqrt(spread / double(want.size()));

        std::vector<std::int8_t> q(w.size());
        std::vector<float> rowScale(static_cast<std::size_t>(c.out));
        quantizeRows(w.data(), c.out, c.in, c.in, q.data(), rowScale.data());
        std::vector<std::uint16_t> w16(w.size());
        floatToBfloat16(w.data(), w16.data(), w.size());

        // Whole groups of 64 or the matrix as it was.
        const auto grouped = convertWeights(WeightMatrix::float32(c.out, c.in, w), DataType::int8Groups);
        EXPECT_EQ(grouped.type, c.in % 64 ? DataType::float32 : DataType::int8Groups);

        std::vector<float> y8(want.size(), std::numeric_limits<float>::quiet_NaN()), y16 = y8, yGroups = y8;
        linearInt8(x.data(), c.rows, c.in, q.data(), rowScale.data(), b.data(), c.out, y8.data());
        linearBfloat16(x.data(), c.rows, c.in, w16.data(), b.data(), c.out, y16.data());
        kernels::linear(x.data(), c.rows, grouped, b.data(), yGroups.data());
        double worst8 = 0, worst16 = 0, worstGroups = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            worst8 = std::max(worst8, std::abs(y8[i] - want[i]));
            worst16 = std::max(worst16, std::abs(y16[i] - want[i]));
            worstGroups = std::max(worstGroups, std::abs(yGroups[i] - want[i]));
        }
        EXPECT_LE(worst8, 0.03 * spread) << "int8";
        EXPECT_LE(worst16, 0.015 * spread) << "bfloat16";
        EXPECT_LE(worstGroups, 0.03 * spread) << "int8 in groups";
        EXPECT_FALSE(std::isnan(worst8) || std::isnan(worst16) || std::isnan(worstGroups));
    }
}

// oneDNN's int8 product through our wrapper (layouts, strides, scratch
// memory) sums exactly: on every CPU for weights within ±63, and at full
// scale wherever the engine uses it for int8 batches. There, a batch equals
// its rows computed one at a time by our own loops, bit for bit.
TEST(LowPrecision, OneDnnInt8ProductsAreExactWhereUsed)
{
    Threads threads(2);
    std::mt19937 rng(11);
    const bool full = dnnlInt8Available();
    const int limit = full ? 127 : 63;
    std::uniform_int_distribution<int> act(-127, 127), wei(-limit, limit);
    for (const auto &[m, n, k, ldc] : {std::tuple{1, 16, 64, 16}, {37, 300, 192, 310}, {256, 64, 520, 64}}) {
        std::vector<std::int8_t> a(std::size_t(m) * k), b(std::size_t(n) * k);
        for (auto &v : a)
            v = std::int8_t(act(rng));
        for (auto &v : b)
            v = std::int8_t(wei(rng));
        std::vector<std::int32_t> c(std::size_t(m) * ldc, -7);
        ASSERT_TRUE(dnnlMatmulInt8(m, n, k, a.data(), b.data(), c.data(), ldc)) << dnnlImplementation(false);
        for (int r = 0; r < m; ++r)
            for (int o = 0; o < ldc; ++o) {
                std::int64_t want = -7; // columns beyond n stay untouched
                if (o < n) {
                    want = 0;
                    for (int i = 0; i < k; ++i)
                        want += std::int64_t(a[std::size_t(r) * k + i]) * b[std::size_t(o) * k + i];
                }
                ASSERT_EQ(c[std::size_t(r) * ldc + o], want) << m << "x" << n << "x" << k << " at " << r << "," << o;
            }
    }
    if (!full)
        return;
    const int rows = 520, in = 192, out = 300;
    const auto x = randomValues(std::size_t(rows) * in, 1, 4);
    const auto w = randomValues(std::size_t(out) * in, 0.5f, 5);
    std::vector<std::int8_t> q(w.size());
    std::vector<float> rowScale(static_cast<std::size_t>(out));
    quantizeRows(w.data(), out, in, in, q.data(), rowScale.data());
    const auto b = randomValues(std::size_t(out), 1, 6);
    std::vector<float> batch(std::size_t(rows) * out), single(static_cast<std::size_t>(out));
    linearInt8(x.data(), rows, in, q.data(), rowScale.data(), b.data(), out, batch.data());
    for (int r = 0; r < rows; r += 37) {
        linearInt8(x.data() + std::size_t(r) * in, 1, in, q.data(), rowScale.data(), b.data(), out, single.data());
        for (int o = 0; o < out; ++o)
            ASSERT_EQ(batch[std::size_t(r) * out + o], single[std::size_t(o)]) << "row " << r << " output " << o;
    }
}

TEST(LowPrecision, CancelledBatchesStopBeforeTheirBlocks)
{
    Threads threads(2);
    const int rows = 600, in = 64, out = 96;
    const auto x = randomValues(std::size_t(rows) * in, 1, 8);
    const auto w = randomValues(std::size_t(out) * in, 1, 9);
    std::vector<std::int8_t> q(w.size());
    std::vector<float> rowScale(static_cast<std::size_t>(out));
    quantizeRows(w.data(), out, in, in, q.data(), rowScale.data());
    std::vector<std::uint16_t> w16(w.size());
    floatToBfloat16(w.data(), w16.data(), w.size());
    const std::atomic<bool> cancel{true};
    std::vector<float> y(std::size_t(rows) * out, -1.0f);
    linearInt8(x.data(), rows, in, q.data(), rowScale.data(), nullptr, out, y.data(), &cancel);
    linearBfloat16(x.data(), rows, in, w16.data(), nullptr, out, y.data(), &cancel);
    const auto grouped = convertWeights(WeightMatrix::float32(out, in, w), DataType::int8Groups);
    linearInt8Groups(x.data(), rows, in, grouped.q8.data(), grouped.groupScale.data(), nullptr, out, y.data(),
                     &cancel);
    EXPECT_EQ(std::count(y.begin(), y.end(), -1.0f), std::ptrdiff_t(y.size()));
}

TEST(ComputeTypes, NamesReadBackAndUnknownNamesAreRefused)
{
    for (const ComputeType t : {ComputeType::automatic, ComputeType::float32, ComputeType::float16, ComputeType::int8,
                                ComputeType::bfloat16, ComputeType::int8Decoder})
        EXPECT_EQ(parseComputeType(computeTypeName(t)), t);
    EXPECT_EQ(computeTypeName(ComputeType::automatic), std::string("auto"));
    for (const char *bad : {"", "Auto", "fp16", "int8_float32", "float32 "})
        EXPECT_EQ(parseComputeType(bad), std::nullopt) << '"' << bad << '"';
}

TEST(ComputeTypes, AutoAndUnsupportedTypesResolvePerTier)
{
    struct Case {
        ComputeType requested;
        IsaTier tier;
        ComputeType used;
    } cases[] = {
        {ComputeType::automatic, IsaTier::native, ComputeType::int8Decoder},
        {ComputeType::automatic, IsaTier::avx512, ComputeType::int8Decoder},
        {ComputeType::automatic, IsaTier::avx2, ComputeType::int8Decoder},
        {ComputeType::automatic, IsaTier::baseline, ComputeType::float32},
        {ComputeType::float16, IsaTier::avx2, ComputeType::float16},
        {ComputeType::float16, IsaTier::baseline, ComputeType::float32},
        {ComputeType::bfloat16, IsaTier::avx2, ComputeType::bfloat16},
        {ComputeType::int8, IsaTier::baseline, ComputeType::int8},
        {ComputeType::float32, IsaTier::native, ComputeType::float32},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveComputeType(c.requested, c.tier), c.used)
            << computeTypeName(c.requested) << " at " << isaTierName(c.tier);
}

TEST(CpuIsa, TiersParseCapAndNeverExceedTheCpu)
{
    EXPECT_EQ(parseIsaTier("avx2"), IsaTier::avx2);
    EXPECT_EQ(parseIsaTier("avx512"), IsaTier::avx512);
    EXPECT_EQ(parseIsaTier("native"), IsaTier::native);
    for (const char *bad : {"", "AVX2", "avx", "baseline", "avx512_core"})
        EXPECT_EQ(parseIsaTier(bad), std::nullopt) << bad;

    IsaFeatures none, avx2, avx512, vnni, alderLake;
    avx2.avx2 = true;
    avx512 = avx2;
    avx512.avx512 = true;
    vnni = avx512;
    vnni.avx512Vnni = true;
    alderLake = avx2;
    alderLake.avxVnni = true; // AVX-VNNI without AVX-512 stays at the avx2 tier
    EXPECT_EQ(detectedTier(none), IsaTier::baseline);
    EXPECT_EQ(detectedTier(avx2), IsaTier::avx2);
    EXPECT_EQ(detectedTier(avx512), IsaTier::avx512);
    EXPECT_EQ(detectedTier(vnni), IsaTier::native);
    EXPECT_EQ(detectedTier(alderLake), IsaTier::avx2);

    EXPECT_EQ(capTier(IsaTier::native, IsaTier::avx2), IsaTier::avx2);
    EXPECT_EQ(capTier(IsaTier::native, IsaTier::avx512), IsaTier::avx512);
    EXPECT_EQ(capTier(IsaTier::avx2, IsaTier::avx512), IsaTier::avx2);
    EXPECT_EQ(capTier(IsaTier::baseline, IsaTier::native), IsaTier::baseline);

    // This process: the tier in force is the CPU's, capped by the variable.
    EXPECT_EQ(isaTier(), capTier(detectedTier(isaFeatures()), isaCap()));
    if (const char *cap = std::getenv("WISPEL_CPU_ISA"); cap && parseIsaTier(cap)) {
        EXPECT_EQ(isaCap(), *parseIsaTier(cap));
    }
}
