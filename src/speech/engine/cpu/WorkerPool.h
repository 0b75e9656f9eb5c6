#pragma once

// A fixed set of worker threads for the engine's numeric loops. The matrix
// work of one token takes tens of microseconds per product, far too short to
// start threads for, so the workers stay alive, spin briefly after each job
// (the next product usually follows within microseconds) and then sleep until
// the next one.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::cpu {

class WorkerPool {
public:
    static WorkerPool &get();

    // Runs f(part) for every part in [0, parts), on the calling thread and
    // up to `threads` - 1 workers, and returns when all have finished. f must
    // not throw. While another caller holds the workers every part runs on
    // the calling thread, so concurrent callers never wait for each other.
    template <typename F> void run(int parts, int threads, const F &f)
    {
        if (parts <= 1 || threads <= 1) {
            for (int part = 0; part < parts; ++part)
                f(part);
            return;
        }
        runParts(parts, std::min(parts, threads) - 1,
                 [](const void *ctx, int part) { (*static_cast<const F *>(ctx))(part); }, &f);
    }

    ~WorkerPool();

private:
    using Call = void (*)(const void *ctx, int part);
    struct Job {
        Call call = nullptr;
        const void *ctx = nullptr;
        int parts = 0;
        int workers = 0; // workers 0 .. workers-1 take part
        std::atomic<int> next{0};
        std::atomic<int> done{0};
    };

    WorkerPool() = default;
    void runParts(int parts, int workers, Call call, const void *ctx);
    void ensureWorkers(int count);
    void work(int index);
    static void drain(Job &job);

    std::mutex m_callers;               // one caller uses the workers at a time
    std::vector<std::thread> m_threads; // grown by the caller holding m_callers
    std::atomic<Job *> m_job{nullptr};
    std::atomic<std::uint32_t> m_generation{0}; // bumped for every job and on shutdown
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_busy{0}; // workers that may be looking at m_job
};

} // namespace engine::cpu
