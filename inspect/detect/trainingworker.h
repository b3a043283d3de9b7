#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One long-lived thread that builds models away from the GUI thread. Jobs run one after the
// other in the order posted; a job only reads the snapshot it was given and writes the result
// it owns, so nothing else is shared with the thread. Destruction finishes the jobs posted
// before it (a finished job is what a waiting owner needs).
class TrainingWorker {
public:
    TrainingWorker();
    ~TrainingWorker();
    TrainingWorker(const TrainingWorker&) = delete;
    TrainingWorker& operator=(const TrainingWorker&) = delete;

    void post(std::function<void()> job);

private:
    void loop();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};
