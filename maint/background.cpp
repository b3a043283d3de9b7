#include "background.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <memory>

void runOffThread(const std::function<void()>& job) {
    if (!QCoreApplication::instance()) {
        job();
        return;
    }
    std::unique_ptr<QThread> worker(QThread::create(job));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // the loop skips operator input: the panel stays as it is until the job is done
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
}
