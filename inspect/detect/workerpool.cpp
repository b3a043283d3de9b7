/*
 * Calls job(0..n-1) over the pool threads and the caller. start publishes the job pointer and
 * count under the lock and bumps the generation. Each pool thread drains indices from the shared
 * atomic counter, then decrements m_busy, and the last one signals m_finished. wait lets the
 * caller drain too, then blocks until m_busy is zero. post keeps its job in m_posted, since start
 * stores only a pointer that must outlive the caller.
 */
#include "inspect/detect/workerpool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads) {
    for (int t = 1; t < std::max(threads, 1); ++t)
        m_threads.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    wait();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::drain(const std::function<void(int)>& job, int n) {
    // Each fetch-add claims one index, so every index below n runs exactly once across all
    // threads.
    for (int i = m_next++; i < n; i = m_next++)
        job(i);
}

void WorkerPool::start(int n, const std::function<void(int)>* job) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_job = job;
        m_count = n;
        m_next = 0;
        // Counts pool threads only; the caller's share is done when its own drain returns.
        m_busy = static_cast<int>(m_threads.size());
        ++m_generation;
    }
    m_wake.notify_all();
}

void WorkerPool::wait() {
    const std::function<void(int)>* job = nullptr;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        job = m_job;
        n = m_count;
    }
    if (job == nullptr)
        return;
    drain(*job, n);
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [this] { return m_busy == 0; });
    m_job = nullptr;
}

void WorkerPool::run(int n, const std::function<void(int)>& job) {
    wait();
    if (n <= 0)
        return;
    if (m_threads.empty() || n == 1) {
        for (int i = 0; i < n; ++i)
            job(i);
        return;
    }
    start(n, &job);
    wait();
}

void WorkerPool::post(int n, std::function<void(int)> job) {
    wait();
    if (n <= 0)
        return;
    if (m_threads.empty()) {
        for (int i = 0; i < n; ++i)
            job(i);
        return;
    }
    m_posted = std::move(job);
    start(n, &m_posted);
}

void WorkerPool::loop() {
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job = nullptr;
        int n = 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The generation marks new work, so each thread drains each start once, even for the
            // same job pointer.
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            job = m_job;
            n = m_count;
        }
        drain(*job, n);
        std::lock_guard<std::mutex> lock(m_lock);
        if (--m_busy == 0)
            m_finished.notify_one();
    }
}
