// The engine thread that runs sync callbacks: tasks run one at a time, in
// the order they were posted. Posting takes only this queue's own lock, and
// a task runs with no lock held, so a callback may call back into the engine.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumenaudio {

class CallbackThread {
public:
    using Task = std::function<void()>;

    CallbackThread();
    // Stops after the task that runs now; tasks still queued are dropped.
    // Called on the callback thread itself (a callback calling BASS_Free),
    // the thread is left to finish on its own.
    ~CallbackThread();

    CallbackThread(const CallbackThread &) = delete;
    CallbackThread &operator=(const CallbackThread &) = delete;

    // Stops after the task that runs now and drops the queued ones, without
    // waiting for the thread.
    void requestStop();
    void post(Task task);
    bool isCurrent() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace lumenaudio
