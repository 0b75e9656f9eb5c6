#pragma once

#include <cblas.h>

namespace engine::cpu {

// OpenBLAS, opened on first use rather than linked: it picks its matrix
// kernels from the CPU's model name when it is loaded, and on a CPU it does
// not know by name (common in virtual machines, which report a generic model)
// it falls back to its oldest SSE3 kernels, several times slower than what
// the CPU can do. Opening it late lets us name the kernel family first, from
// the instruction sets the CPU and the OS support (OPENBLAS_CORETYPE, unless
// the user already set it). It runs single-threaded: the engine's own
// workers split the products between the cores.
struct BlasLibrary {
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&openblas_set_num_threads) setThreads = nullptr;

    // Aborts with a message when OpenBLAS cannot be opened: nothing of the
    // engine works without it.
    static const BlasLibrary &get();
};

} // namespace engine::cpu
