// COM for the WASAPI output. Every WASAPI object of the engine lives in the
// process's multithreaded apartment (MTA):
// - ComThread is a thread of the engine's own that stays in the MTA from
//   BASS_Init to BASS_Free, so the apartment (and the objects made in it)
//   outlives any other thread, whatever apartment the program's own threads
//   are in (a Qt program's GUI thread is single-threaded). It makes the
//   device objects, and it runs the calls into them that come from threads
//   of the program (volume, stop, release), so no object is ever used from
//   another apartment.
// - Threads of the engine that use the objects themselves (a stream's output
//   thread) join the MTA for their own use with joinMultithreadedApartment().
#pragma once

#include "util/joining_thread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace lumenaudio {

// Joins the calling thread to the MTA, once per thread; left when the thread
// ends. False when the thread is in a single-threaded apartment already.
bool joinMultithreadedApartment();

class ComThread {
public:
    using Task = std::function<void()>;

    ComThread();
    // Runs what was posted, then ends the thread.
    ~ComThread();

    ComThread(const ComThread &) = delete;
    ComThread &operator=(const ComThread &) = delete;

    // False when the thread could not join the MTA.
    bool running() const { return joined_; }
    // Runs task on the COM thread and returns when it is done (at once, on
    // the COM thread itself).
    void runAndWait(const Task &task);
    // Runs task on the COM thread later, in the order posted; never waits.
    void post(Task task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_; // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    bool started_ = false;   // guarded by mutex_: the thread has tried to join the MTA
    bool joined_ = false;    // written before started_ is set, read after
    std::thread::id id_;     // written before started_ is set, read after
    JoiningThread thread_;
};

} // namespace lumenaudio
