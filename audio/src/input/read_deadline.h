// The read time-out of a download: once armed, a connection that delivers
// no byte for the time-out is dead. Armed and fed from any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace lumenaudio {

class ReadDeadline {
public:
    explicit ReadDeadline(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    void arm() {
        noteData();
        armed_ = true;
    }
    bool armed() const { return armed_; }
    // Bytes came (or the consumer held the download up): the silence starts over.
    void noteData() { lastDataNs_ = nowNs(); }
    bool passed() const { return armed_ && silence() >= timeout_; }
    // Until the deadline passes, at least 1 ms; `longest` when not armed.
    std::chrono::milliseconds left(std::chrono::milliseconds longest) const {
        if (!armed_)
            return longest;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_ - silence()) +
                          std::chrono::milliseconds(1);
        return std::max(std::chrono::milliseconds(1), std::min(left, longest));
    }

private:
    static std::int64_t nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::chrono::nanoseconds silence() const {
        return std::chrono::nanoseconds(nowNs() - lastDataNs_.load());
    }

    const std::chrono::milliseconds timeout_;
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> lastDataNs_{0};
};

} // namespace lumenaudio
