#include "ParallelFor.h"

#include <atomic>

namespace engine::cpu {

namespace {
std::atomic<int> g_threads{1};
thread_local int t_threadCap = 0; // 0 = no cap on this thread
} // namespace

void setThreads(int threads) { g_threads = std::max(1, threads); }

int threadsHere()
{
    const int all = g_threads.load(std::memory_order_relaxed);
    return t_threadCap > 0 ? std::min(all, t_threadCap) : all;
}

ThreadLimit::ThreadLimit(int threads) : m_previous(t_threadCap)
{
    const int cap = std::max(1, threads);
    t_threadCap = m_previous > 0 ? std::min(m_previous, cap) : cap;
}

ThreadLimit::~ThreadLimit() { t_threadCap = m_previous; }

} // namespace engine::cpu
