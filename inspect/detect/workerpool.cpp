#include "inspect/detect/workerpool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads) {
    for (int t = 1; t < std::max(threads, 1); ++t)
        m_threads.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::drain(const std::function<void(int)>& job, int n) {
    for (int i = m_next++; i < n; i = m_next++)
        job(i);
}

void WorkerPool::run(int n, const std::function<void(int)>& job) {
    if (n <= 0)
        return;
    if (m_threads.empty() || n == 1) {
        for (int i = 0; i < n; ++i)
            job(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_job = &job;
        m_count = n;
        m_next = 0;
        m_busy = static_cast<int>(m_threads.size());
        ++m_generation;
    }
    m_wake.notify_all();
    drain(job, n);
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [this] { return m_busy == 0; });
    m_job = nullptr;
}

void WorkerPool::loop() {
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job = nullptr;
        int n = 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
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
