#include "CpuFeatures.h"

#include "CpuIsa.h"

#include <cpuid.h>

namespace engine::cpu {

namespace {

// F16C read from CPUID (leaf 1, ECX): not every compiler's
// __builtin_cpu_supports knows the feature's name.
bool cpuHasF16c()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

CpuFeatures detect()
{
    __builtin_cpu_init();
    CpuFeatures f;
    // WISPEL_CPU_ISA caps what the loops and OpenBLAS may use (CpuIsa.h).
    f.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && isaTier() >= IsaTier::avx2;
    f.f16c = f.avx2 && cpuHasF16c();
    f.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") && isaTier() >= IsaTier::avx512;
    return f;
}

} // namespace

const CpuFeatures &cpuFeatures()
{
    static const CpuFeatures features = detect();
    return features;
}

} // namespace engine::cpu
