#include "WorkerPool.h"

#include <immintrin.h>

#include <chrono>

namespace engine::cpu {

namespace {
// How long an idle worker keeps checking for the next job before it sleeps:
// long enough to cover the gaps between the products of one token, short
// enough that an idle engine costs nothing.
constexpr auto kSpin = std::chrono::microseconds(200);
} // namespace

WorkerPool &WorkerPool::get()
{
    static WorkerPool pool;
    return pool;
}

WorkerPool::~WorkerPool()
{
    m_quit.store(true);
    m_generation.fetch_add(1);
    m_generation.notify_all();
    for (auto &t : m_threads)
        t.join();
}

void WorkerPool::ensureWorkers(int count)
{
    while (int(m_threads.size()) < count)
        m_threads.emplace_back([this, index = int(m_threads.size())] { work(index); });
}

void WorkerPool::drain(Job &job)
{
    for (int part = job.next.fetch_add(1); part < job.parts; part = job.next.fetch_add(1)) {
        job.call(job.ctx, part);
        job.done.fetch_add(1, std::memory_order_acq_rel);
    }
}

void WorkerPool::runParts(int parts, int workers, Call call, const void *ctx)
{
    std::unique_lock callers(m_callers, std::try_to_lock);
    if (!callers.owns_lock()) {
        for (int part = 0; part < parts; ++part)
            call(ctx, part);
        return;
    }
    ensureWorkers(workers);
    Job job;
    job.call = call;
    job.ctx = ctx;
    job.parts = parts;
    job.workers = workers;
    m_job.store(&job);
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_generation.notify_all();
    drain(job);
    // The parts the workers took are short: wait for them by spinning, and
    // give the core away if a worker was preempted mid-part.
    for (int spins = 0; job.done.load(std::memory_order_acquire) < parts; ++spins) {
        if (spins < 4096)
            _mm_pause();
        else
            std::this_thread::yield();
    }
    // No worker may still hold the job once this frame is gone.
    // (sequentially consistent: either a late worker sees no job, or this
    // thread sees the worker busy and waits for it.)
    m_job.store(nullptr);
    while (m_busy.load() > 0)
        std::this_thread::yield();
}

void WorkerPool::work(int index)
{
    std::uint32_t seen = m_generation.load(std::memory_order_acquire);
    for (;;) {
        // Spin a while for the next job, then sleep until one is posted.
        const auto until = std::chrono::steady_clock::now() + kSpin;
        std::uint32_t now = m_generation.load(std::memory_order_acquire);
        for (int i = 0; now == seen; ++i) {
            if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) {
                m_generation.wait(seen, std::memory_order_acquire);
            } else {
                _mm_pause();
            }
            now = m_generation.load(std::memory_order_acquire);
        }
        seen = now;
        if (m_quit.load())
            return;
        m_busy.fetch_add(1);
        if (Job *job = m_job.load(); job && index < job->workers)
            drain(*job);
        m_busy.fetch_sub(1);
    }
}

} // namespace engine::cpu
