/*
 * Runs posted tasks one at a time, in order, on a thread of its own. The mutex guards the list and
 * both flags but is released while a task runs, so posting does not wait for the task.
 */
#include "core/teardown_thread.h"

#include <pthread.h>

namespace lumenaudio {

TeardownThread::~TeardownThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TeardownThread::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lh-teardown");
        run();
    });
}

void TeardownThread::post(Parcel parcel) noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Splicing relinks the node the parcel already allocated, so nothing here needs memory.
        tasks_.splice(tasks_.end(), parcel.node_);
    }
    wake_.notify_one();
}

void TeardownThread::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void TeardownThread::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // A stop request alone does not end the loop; tasks still queued run first.
        if (tasks_.empty())
            return; // stopping, and nothing is left to finish
        std::list<Task> task;
        task.splice(task.end(), tasks_, tasks_.begin());
        // The list may be empty while its last task runs, so waitUntilIdle() needs this flag too.
        running_ = true;
        lock.unlock();
        task.front()();
        task.clear(); // what the task held goes away here, not on a callback thread
        lock.lock();
        running_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace lumenaudio
