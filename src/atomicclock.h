#pragma once

#include <QElapsedTimer>

#include <atomic>
#include <cstdint>

// An elapsed-time clock that one thread starts or stops while another reads it.
// The start time is one atomic count of monotonic milliseconds; kStopped marks a
// clock that is not running.
class AtomicElapsedClock {
public:
    void start() { startedAtMs_.store(nowMs()); }
    void invalidate() { startedAtMs_.store(kStopped); }
    bool isValid() const { return startedAtMs_.load() != kStopped; }

    // Milliseconds since start(), or 0 while the clock is not running.
    std::int64_t elapsedMs() const {
        const std::int64_t startedAt = startedAtMs_.load();
        return startedAt == kStopped ? 0 : nowMs() - startedAt;
    }

private:
    static constexpr std::int64_t kStopped = -1;
    static std::int64_t nowMs() {
        QElapsedTimer monotonic;
        monotonic.start();
        return monotonic.msecsSinceReference();
    }

    std::atomic<std::int64_t> startedAtMs_{kStopped};
};
