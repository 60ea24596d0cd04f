/*
 * Runs posted tasks on one thread, which takes them from a queue in a shared state block. Stopping
 * sets a flag there that the loop checks before it takes the next task.
 */
#include "core/callback_thread.h"

#include "core/callback_scope.h"

#include <pthread.h>

namespace lumenaudio {

CallbackThread::CallbackThread() : shared_(std::make_shared<Shared>()) {
    // The thread holds its own reference to the shared state, so after a detach it can still lock
    // the mutex and see stopping once this object is gone.
    thread_ = std::thread([shared = shared_] {
        pthread_setname_np(pthread_self(), "lh-callbacks");
        const CallbackScope runsUserCode;
        run(shared);
    });
}

CallbackThread::~CallbackThread() {
    requestStop();
    // A thread cannot join itself.
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

void CallbackThread::requestStop() {
    // Declared outside the locked block, so the dropped tasks and whatever they capture are
    // destroyed after the mutex is released.
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->tasks);
    }
    shared_->wake.notify_all();
}

void CallbackThread::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopping)
            return;
        shared_->tasks.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

bool CallbackThread::isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

void CallbackThread::run(const std::shared_ptr<Shared> &shared) {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
            if (shared->stopping)
                return;
            task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
        }
        task();
    }
}

} // namespace lumenaudio
