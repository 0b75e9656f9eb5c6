#pragma once

// Work split between the engine's threads: the thread count, a per-thread
// cap, and the two ways of handing out work to the WorkerPool (tasks, and
// ranges of an index).

#include "WorkerPool.h"

#include <algorithm>
#include <cstddef>

namespace engine::cpu {

// Sets how many threads the engine's work uses (the WorkerPool's share).
void setThreads(int threads);

// Threads the work on the calling thread may use: the count set above, or
// less under a ThreadLimit.
int threadsHere();

// Runs f(task) for every task in [0, count), spread over threadsHere()
// threads. f must not throw.
template <typename F> void forEachTask(int count, const F &f) { WorkerPool::get().run(count, threadsHere(), f); }

// Runs f(begin, end) over [0, n) split across threadsHere() threads, in
// pieces of at least `minChunk`. f must not throw.
template <typename F> void parallelFor(std::size_t n, std::size_t minChunk, F f)
{
    const int threads = threadsHere();
    const std::size_t parts = std::min<std::size_t>(threads, std::max<std::size_t>(1, n / minChunk));
    if (parts <= 1) {
        f(std::size_t(0), n);
        return;
    }
    const std::size_t step = (n + parts - 1) / parts;
    WorkerPool::get().run(int(parts), threads, [&](int p) {
        const std::size_t b = std::size_t(p) * step, e = std::min(n, b + step);
        if (b < e)
            f(b, e);
    });
}

// Caps the threads of the work done on the calling thread while it lives, for
// background passes that must leave the other cores alone (the live stream).
class ThreadLimit {
public:
    explicit ThreadLimit(int threads);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit &) = delete;
    ThreadLimit &operator=(const ThreadLimit &) = delete;

private:
    int m_previous;
};

} // namespace engine::cpu
