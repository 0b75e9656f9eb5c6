#include "CpuIsa.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace engine::cpu {

namespace {

// XCR0: which register states the OS saves on a context switch.
std::uint64_t enabledRegisterStates()
{
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t(hi) << 32) | lo;
}

IsaFeatures readFeatures()
{
    IsaFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    const bool fma = c & bit_FMA, f16c = c & bit_F16C, osxsave = c & bit_OSXSAVE;
    if (!osxsave)
        return f;
    const std::uint64_t xcr0 = enabledRegisterStates();
    const bool ymm = (xcr0 & 0x6) == 0x6;      // SSE and AVX state
    const bool zmm = (xcr0 & 0xe6) == 0xe6;    // plus opmask and the upper ZMM halves
    const bool tiles = (xcr0 & 0x60000) == 0x60000; // AMX tile configuration and data
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (!__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7))
        return f;
    unsigned a71 = 0, b71 = 0, c71 = 0, d71 = 0;
    if (a7 >= 1)
        __get_cpuid_count(7, 1, &a71, &b71, &c71, &d71);
    f.avx2 = ymm && fma && f16c && (b7 & bit_AVX2);
    f.avx512 = f.avx2 && zmm && (b7 & bit_AVX512F) && (b7 & bit_AVX512BW) && (b7 & bit_AVX512DQ) &&
               (b7 & bit_AVX512VL);
    f.avx512Vnni = f.avx512 && (c7 & (1u << 11));
    f.avx512Bf16 = f.avx512 && (a71 & (1u << 5));
    f.avxVnni = f.avx2 && (a71 & (1u << 4));
    // AMX-TILE, AMX-INT8 and AMX-BF16 (EDX bits 24, 25, 22).
    f.amx = f.avx512 && tiles && (d7 & (1u << 24)) && (d7 & (1u << 25)) && (d7 & (1u << 22));
    return f;
}

IsaTier readCap()
{
    const char *value = std::getenv("WISPEL_CPU_ISA");
    if (!value || !*value)
        return IsaTier::native;
    if (const auto tier = parseIsaTier(value))
        return *tier;
    std::fprintf(stderr, "Wispel: WISPEL_CPU_ISA=%s is not one of avx2, avx512, native; using native\n", value);
    return IsaTier::native;
}

} // namespace

const IsaFeatures &isaFeatures()
{
    static const IsaFeatures features = readFeatures();
    return features;
}

IsaTier detectedTier(const IsaFeatures &f)
{
    if (f.avx512)
        return f.avx512Vnni || f.avx512Bf16 || f.amx ? IsaTier::native : IsaTier::avx512;
    return f.avx2 ? IsaTier::avx2 : IsaTier::baseline;
}

std::optional<IsaTier> parseIsaTier(std::string_view name)
{
    for (const IsaTier tier : {IsaTier::avx2, IsaTier::avx512, IsaTier::native})
        if (name == isaTierName(tier))
            return tier;
    return std::nullopt;
}

IsaTier capTier(IsaTier detected, IsaTier cap) { return std::min(detected, cap); }

IsaTier isaCap()
{
    static const IsaTier cap = readCap();
    return cap;
}

IsaTier isaTier()
{
    static const IsaTier tier = capTier(detectedTier(isaFeatures()), isaCap());
    return tier;
}

const char *isaTierName(IsaTier tier)
{
    switch (tier) {
    case IsaTier::baseline: return "baseline";
    case IsaTier::avx2: return "avx2";
    case IsaTier::avx512: return "avx512";
    case IsaTier::native: return "native";
    }
    return "baseline";
}

} // namespace engine::cpu
