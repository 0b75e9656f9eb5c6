#pragma once

// Which vector instructions the engine may use: what the CPU (and the OS)
// offers, capped by the environment variable WISPEL_CPU_ISA.
//
// Tiers, in order:
//   baseline  SSE only: scalar loops, OpenBLAS's own choice
//   avx2      AVX2 + FMA + F16C: our AVX2 loops, OpenBLAS Haswell, oneDNN up to AVX2
//   avx512    AVX-512 F/BW/DQ/VL on top: OpenBLAS SkylakeX, oneDNN up to AVX512_CORE
//             (no VNNI, BF16 or AMX)
//   native    everything the CPU has (VNNI, AVX-512 BF16, AMX, AVX-VNNI)
// WISPEL_CPU_ISA=avx2|avx512|native (default native) is read once. A tier the
// CPU lacks is never granted: an AVX2 CPU runs at avx2 whatever the cap.

#include <optional>
#include <string_view>

namespace engine::cpu {

enum class IsaTier { baseline, avx2, avx512, native };

// The tier the engine runs at: the CPU's, capped by WISPEL_CPU_ISA.
IsaTier isaTier();

// The cap WISPEL_CPU_ISA asks for (native when unset or unknown; an unknown
// value is reported once on stderr).
IsaTier isaCap();

// What the CPU and the OS support, whatever the cap.
struct IsaFeatures {
    bool avx2 = false;       // AVX2 + FMA + F16C, with the OS saving the YMM registers
    bool avx512 = false;     // AVX-512 F/BW/DQ/VL, with the OS saving the ZMM registers
    bool avx512Vnni = false; // AVX-512 VNNI (int8 dot products)
    bool avx512Bf16 = false; // AVX-512 BF16
    bool avxVnni = false;    // AVX-VNNI (VEX-encoded int8 dot products)
    bool amx = false;        // AMX tiles with int8 and bf16
};
const IsaFeatures &isaFeatures();

// The tier a CPU with `features` reaches before any cap: native once it has
// AVX-512 and any of VNNI, BF16 or AMX.
IsaTier detectedTier(const IsaFeatures &features);

// WISPEL_CPU_ISA's values: "avx2", "avx512", "native"; nothing otherwise.
std::optional<IsaTier> parseIsaTier(std::string_view name);

// The lower of the two tiers.
IsaTier capTier(IsaTier detected, IsaTier cap);

const char *isaTierName(IsaTier tier);

} // namespace engine::cpu
