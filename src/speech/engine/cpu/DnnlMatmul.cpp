#include "DnnlMatmul.h"

#include "CpuIsa.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace engine::cpu {

namespace {

using dt = dnnl::memory::data_type;

// The engine object, created once the maximum instruction set is set.
const dnnl::engine &cpuEngine()
{
    static const dnnl::engine engine = [] {
        if (isaTier() >= IsaTier::avx2) {
            switch (isaCap()) {
            case IsaTier::avx2: dnnl::set_max_cpu_isa(dnnl::cpu_isa::avx2); break;
            case IsaTier::avx512: dnnl::set_max_cpu_isa(dnnl::cpu_isa::avx512_core); break;
            case IsaTier::baseline:
            case IsaTier::native: break;
            }
        }
        return dnnl::engine(dnnl::engine::kind::cpu, 0);
    }();
    return engine;
}

// One product shape and its primitive. Scratch memory is ours
// (scratchpad_mode::user), so threads may run one primitive at once.
struct Product {
    dnnl::matmul primitive;
    dnnl::memory::desc src, weights, dst;
    std::size_t scratchBytes = 0;
    std::string implementation;
};

std::unique_ptr<Product> makeProduct(int m, int n, int k, int ldc, dt in, dt out)
{
    const dnnl::memory::dims strideA{k, 1}, strideB{1, k}, strideC{ldc, 1};
    auto p = std::make_unique<Product>();
    p->src = dnnl::memory::desc({m, k}, in, strideA);
    p->weights = dnnl::memory::desc({k, n}, in, strideB); // b[n][k] read as its transpose
    p->dst = dnnl::memory::desc({m, n}, out, strideC);
    dnnl::primitive_attr attr;
    attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    const dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(p->src, p->weights, p->dst), attr, cpuEngine());
    p->implementation = pd.impl_info_str();
    p->scratchBytes = pd.scratchpad_desc().get_size();
    p->primitive = dnnl::matmul(pd);
    return p;
}

// The calling thread's primitives by shape, and its stream and scratch.
struct ThreadState {
    std::map<std::tuple<int, int, int, int, int>, std::unique_ptr<Product>> products;
    std::unique_ptr<dnnl::stream> stream;
    std::vector<std::byte> scratch;
};

ThreadState &threadState()
{
    thread_local ThreadState state;
    if (!state.stream) {
        // oneDNN runs its loops on the calling thread alone: our workers are
        // the parallelism (OpenMP's setting is per thread).
        omp_set_num_threads(1);
        state.stream = std::make_unique<dnnl::stream>(cpuEngine());
    }
    return state;
}

const Product *product(int m, int n, int k, int ldc, dt in, dt out)
{
    auto &products = threadState().products;
    const auto key = std::make_tuple(m, n, k, ldc, int(in));
    if (auto it = products.find(key); it != products.end())
        return it->second.get();
    // Shapes that come and go (windows fitted to the audio) must not pile up.
    if (products.size() >= 64)
        products.clear();
    try {
        return products.emplace(key, makeProduct(m, n, k, ldc, in, out)).first->second.get();
    } catch (const dnnl::error &) {
        return nullptr;
    }
}

bool run(const Product &p, const void *a, const void *b, void *c)
{
    ThreadState &state = threadState();
    if (state.scratch.size() < p.scratchBytes + 64)
        state.scratch.resize(p.scratchBytes + 64);
    // oneDNN wants its scratch memory 64-byte aligned.
    const auto raw = reinterpret_cast<std::uintptr_t>(state.scratch.data());
    void *scratch = reinterpret_cast<void *>((raw + 63) & ~std::uintptr_t(63));
    const auto &engine = cpuEngine();
    try {
        p.primitive.execute(*state.stream,
                            {{DNNL_ARG_SRC, dnnl::memory(p.src, engine, const_cast<void *>(a))},
                             {DNNL_ARG_WEIGHTS, dnnl::memory(p.weights, engine, const_cast<void *>(b))},
                             {DNNL_ARG_DST, dnnl::memory(p.dst, engine, c)},
                             {DNNL_ARG_SCRATCHPAD,
                              dnnl::memory(dnnl::memory::desc({dnnl::memory::dim(p.scratchBytes)}, dt::u8,
                                                              dnnl::memory::format_tag::a),
                                           engine, scratch)}});
        state.stream->wait();
    } catch (const dnnl::error &) {
        return false;
    }
    return true;
}

// Whether oneDNN's kernel for these types computes exact sums of a probe
// whose every pair of products is at its largest: without VNNI (or AMX)
// oneDNN's int8 kernels add pairs of products in 16 bits, which saturates
// for 8-bit weights, and its reference loops are far too slow to use.
bool exactOnProbe(bool bfloat16)
{
    constexpr int m = 16, n = 48, k = 96;
    std::vector<std::int8_t> a(std::size_t(m) * k), b(std::size_t(n) * k);
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (auto &v : a)
        v = std::int8_t(int(next() >> 24) % 255 - 127);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::int8_t(i % 7 == 0 ? 127 : i % 7 == 1 ? -127 : int(next() >> 24) % 255 - 127);
    for (int i = 0; i < k; ++i) // a full-scale run against full-scale weights
        a[std::size_t(i)] = 127;
    std::vector<std::int64_t> want(std::size_t(m) * n, 0);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < k; ++i)
                want[std::size_t(r) * n + c] += std::int64_t(a[std::size_t(r) * k + i]) * b[std::size_t(c) * k + i];
    if (!bfloat16) {
        const Product *p = product(m, n, k, n, dt::s8, dt::s32);
        if (!p || p->implementation.rfind("ref", 0) == 0)
            return false;
        std::vector<std::int32_t> got(want.size());
        if (!run(*p, a.data(), b.data(), got.data()))
            return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i])
                return false;
        return true;
    }
    // bfloat16 holds integers up to 256 exactly; these sums stay exact in float32.
    const auto toBf16 = [](std::int8_t v) {
        const float f = float(v);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return std::uint16_t(bits >> 16);
    };
    std::vector<std::uint16_t> ab(a.size()), bb(b.size());
    std::transform(a.begin(), a.end(), ab.begin(), toBf16);
    std::transform(b.begin(), b.end(), bb.begin(), toBf16);
    const Product *p = product(m, n, k, n, dt::bf16, dt::f32);
    if (!p || p->implementation.rfind("ref", 0) == 0)
        return false;
    std::vector<float> got(want.size());
    if (!run(*p, ab.data(), bb.data(), got.data()))
        return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (double(got[i]) != double(want[i]))
            return false;
    return true;
}

} // namespace

bool dnnlInt8Available()
{
    static const bool yes = isaTier() >= IsaTier::avx2 && exactOnProbe(false);
    return yes;
}

bool dnnlBfloat16Available()
{
    // Only where the CPU multiplies bfloat16 itself: oneDNN's emulation on
    // plain AVX-512 does not beat OpenBLAS's float32.
    const IsaFeatures &f = isaFeatures();
    static const bool yes = isaTier() == IsaTier::native && (f.avx512Bf16 || f.amx) && exactOnProbe(true);
    return yes;
}

bool dnnlMatmulInt8(int m, int n, int k, const std::int8_t *a, const std::int8_t *b, std::int32_t *c, int ldc)
{
    const Product *p = product(m, n, k, ldc, dt::s8, dt::s32);
    return p && run(*p, a, b, c);
}

bool dnnlMatmulBfloat16(int m, int n, int k, const std::uint16_t *a, const std::uint16_t *b, float *c, int ldc)
{
    const Product *p = product(m, n, k, ldc, dt::bf16, dt::f32);
    return p && run(*p, a, b, c);
}

const char *dnnlImplementation(bool bfloat16)
{
    static const std::string int8 = [] {
        const Product *p = product(64, 64, 64, 64, dt::s8, dt::s32);
        return p ? p->implementation : std::string("none");
    }();
    static const std::string bf16 = [] {
        const Product *p = product(64, 64, 64, 64, dt::bf16, dt::f32);
        return p ? p->implementation : std::string("none");
    }();
    return bfloat16 ? bf16.c_str() : int8.c_str();
}

} // namespace engine::cpu
