// A std::thread that is joined when its owner lets go of it.
#pragma once

#include <pthread.h>

#include <thread>
#include <utility>

namespace lumenaudio {

class JoiningThread {
public:
    JoiningThread() = default;
    // name: at most 15 characters, shown by ps and debuggers.
    template <typename Fn>
    JoiningThread(const char *name, Fn &&fn)
        : thread_([name, body = std::forward<Fn>(fn)]() mutable {
              pthread_setname_np(pthread_self(), name);
              body();
          }) {}
    JoiningThread(JoiningThread &&) = default;
    JoiningThread &operator=(JoiningThread &&other) {
        join();
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~JoiningThread() { join(); }

    void join() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

} // namespace lumenaudio
