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
    // Finishes a posted job first (the calling thread helping), then runs this one.
    void run(int n, const std::function<void(int)>& job);
    // Starts job(0..n-1) on the pool's own threads and returns at once: work that may trail
    // behind the caller. The next run() or post(), wait() and the destructor finish it first.
    // Without threads of its own the pool runs it in the caller.
    void post(int n, std::function<void(int)> job);
    // Helps the job under way, if any, and waits until it is done.
    void wait();

private:
    void loop();
    void drain(const std::function<void(int)>& job, int n);
    void start(int n, const std::function<void(int)>* job);

    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    const std::function<void(int)>* m_job = nullptr;
    std::function<void(int)> m_posted;
    int m_count = 0;
    int m_busy = 0;
    std::uint64_t m_generation = 0;
    bool m_stop = false;
    std::atomic<int> m_next{0};
    std::vector<std::thread> m_threads;
};
