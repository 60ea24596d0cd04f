// A std::thread that is joined when its owner lets go of it.
#pragma once

#include <thread>
#include <utility>

namespace lumenaudio {

class JoiningThread {
public:
    JoiningThread() = default;
    template <typename Fn>
    explicit JoiningThread(Fn &&fn) : thread_(std::forward<Fn>(fn)) {}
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
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    std::thread thread_;
};

} // namespace lumenaudio
