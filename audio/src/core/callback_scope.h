// Marks the threads on which the engine runs user code: the callback thread
// for its whole life, and a download thread while it is inside its stream's
// DOWNLOADPROC. A C call made on such a thread never joins a stream's
// threads or the callback thread (that could close a cycle of threads
// waiting for each other); it hands that teardown to the TeardownThread.
#pragma once

namespace lumenaudio {

class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();

    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

    // Whether the calling thread is inside a CallbackScope.
    static bool active();
};

} // namespace lumenaudio
