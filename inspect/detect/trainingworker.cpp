#include "inspect/detect/trainingworker.h"

#include "threadpriority.h"

#include <utility>

TrainingWorker::TrainingWorker() : m_thread([this] { loop(); }) {}

TrainingWorker::~TrainingWorker() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TrainingWorker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void TrainingWorker::loop() {
    // Below the GUI thread and the judging threads: a verdict due while models are built
    // gets the cores first. Failing to lower it only costs that preference.
    (void)setThreadNice(kBackgroundNice);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;  // stopping, and nothing left that someone may wait for
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
