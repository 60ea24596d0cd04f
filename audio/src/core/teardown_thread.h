// The engine thread that finishes what a callback thread must not wait for:
// stopping (joining) a stream's threads after the stream was freed from a
// callback, and the rest of a BASS_Free called from a callback. It runs no
// user code, so waiting for it never closes a cycle.
//
// Work is handed over as a Parcel, made before anything is taken out of the
// engine's tables: the hand-over itself cannot fail, so a stream is never
// dropped (and destroyed) on the callback thread that freed it.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace lumenaudio {

class TeardownThread {
public:
    using Task = std::function<void()>;

    // One task, allocated ahead of its hand-over.
    class Parcel {
    public:
        explicit Parcel(Task task) { node_.push_back(std::move(task)); }

    private:
        friend class TeardownThread;
        std::list<Task> node_;
    };

    TeardownThread() = default;
    // Runs every task handed over, then joins the thread.
    ~TeardownThread();

    TeardownThread(const TeardownThread &) = delete;
    TeardownThread &operator=(const TeardownThread &) = delete;

    // Starts the thread unless it runs already; throws std::system_error
    // when no thread can be made.
    void start();
    // Never fails, never drops the task. Only after start().
    void post(Parcel parcel) noexcept;
    // Waits until every task handed over so far (and since) has run. Not
    // from a thread that runs user code: a task may wait for that thread.
    void waitUntilIdle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::list<Task> tasks_;
    bool running_ = false; // a task runs now
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace lumenaudio
