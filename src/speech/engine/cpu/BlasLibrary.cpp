#include "BlasLibrary.h"

#include "CpuFeatures.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace engine::cpu {

namespace {

void chooseKernels()
{
    // Our own workers spread the products over the cores (WorkerPool);
    // OpenBLAS's threads would only spin against them.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    if (std::getenv("OPENBLAS_CORETYPE"))
        return;
    const CpuFeatures &cpu = cpuFeatures();
    if (cpu.avx512)
        ::setenv("OPENBLAS_CORETYPE", "SkylakeX", 0);
    else if (cpu.avx2)
        ::setenv("OPENBLAS_CORETYPE", "Haswell", 0);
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

} // namespace engine::cpu
