#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads kept alive from one run to the next: run(n, job) calls job(0..n-1), each index once,
// spread over the pool's threads and the calling thread, and returns when all are done. The
// threads sleep between runs; nothing is started or stopped per run. One run at a time.
class WorkerPool {
public:
    // threads: the calling thread included (1: everything runs in the caller).
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(m_threads.size()) + 1; }
    void run(int n, const std::function<void(int)>& job);

private:
    void loop();
    void drain(const std::function<void(int)>& job, int n);

    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    const std::function<void(int)>* m_job = nullptr;
    int m_count = 0;
    int m_busy = 0;
    std::uint64_t m_generation = 0;
    bool m_stop = false;
    std::atomic<int> m_next{0};
    std::vector<std::thread> m_threads;
};
