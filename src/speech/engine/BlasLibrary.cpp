#include "BlasLibrary.h"

#include "cpu/CpuIsa.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace engine::kernels {

namespace {

void chooseKernels()
{
    // Our own workers spread the products over the cores (WorkerPool);
    // OpenBLAS's threads would only spin against them.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    if (std::getenv("OPENBLAS_CORETYPE"))
        return;
    // The kernel family of the tier the engine runs at (WISPEL_CPU_ISA caps it).
    switch (cpu::isaTier()) {
    case cpu::IsaTier::native:
    case cpu::IsaTier::avx512: ::setenv("OPENBLAS_CORETYPE", "SkylakeX", 0); break;
    case cpu::IsaTier::avx2: ::setenv("OPENBLAS_CORETYPE", "Haswell", 0); break;
    case cpu::IsaTier::baseline: break;
    }
}

} // namespace

const BlasLibrary &BlasLibrary::get()
{
    static const BlasLibrary library = [] {
        chooseKernels();
        void *handle = nullptr;
        for (const char *name : {"libopenblas.so.0", "libopenblas.so"}) {
            handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
        }
        BlasLibrary b;
        if (handle) {
            b.sgemm = reinterpret_cast<decltype(b.sgemm)>(::dlsym(handle, "cblas_sgemm"));
            b.setThreads = reinterpret_cast<decltype(b.setThreads)>(::dlsym(handle, "openblas_set_num_threads"));
        }
        if (!b.sgemm || !b.setThreads) {
            const char *why = ::dlerror();
            std::fprintf(stderr, "Wispel: OpenBLAS (libopenblas.so.0) could not be opened: %s\n", why ? why : "");
            std::abort();
        }
        b.setThreads(1);
        return b;
    }();
    return library;
}

} // namespace engine::kernels
