#pragma once

#include <functional>

// Runs job on a worker thread and returns when it has finished. Meanwhile the
// calling (GUI) thread keeps serving its events, so the cycle's timers go on
// ticking while a slow copy or a mount runs. Without an event loop (no
// application object) the job runs on the calling thread.
void runOffThread(const std::function<void()>& job);
