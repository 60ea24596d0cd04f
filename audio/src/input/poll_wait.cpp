/*
 * Blocks a thread until a socket is ready, a stop is signalled or a deadline passes. waitForEither
 * wraps its socket for waitForAny, which polls the stop event together with the caller's sockets;
 * waitForStop polls the stop event alone. Both loops recompute the time left on each round.
 */
#include "input/poll_wait.h"

#include <algorithm>
#include <vector>

namespace lumenaudio {
namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and end the wait
    // early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    // The cap of one day, 86,400,000 ms, fits an int. A later deadline just takes more rounds.
    return static_cast<int>(std::min<long long>(left.count(), 24 * 3600 * 1000LL));
}

} // namespace

PollOutcome waitForEither(net::SocketHandle socket, unsigned events, const WakeEvent &stop,
                          std::chrono::steady_clock::time_point deadline) {
    net::SocketWait one{socket, events, 0};
    return waitForAny(&one, 1, stop, deadline);
}

PollOutcome waitForAny(net::SocketWait *sockets, std::size_t count, const WakeEvent &stop,
                       std::chrono::steady_clock::time_point deadline) {
    std::vector<net::SocketWait> all(count + 1);
    for (;;) {
        all[0] = {stop.handle(), net::kReadable, 0};
        std::copy(sockets, sockets + count, all.begin() + 1);
        const int timeoutMs = millisecondsUntil(deadline);
        const net::WaitResult woke = net::waitSockets(all.data(), all.size(), timeoutMs);
        // The stop event sits in slot 0 and is checked first. A failed wait is also reported as
        // Stopped, so callers do not retry it.
        if (woke == net::WaitResult::Failed || all[0].ready != 0)
            return PollOutcome::Stopped;
        std::copy(all.begin() + 1, all.end(), sockets);
        if (woke == net::WaitResult::Ready)
            return PollOutcome::Ready;
        // Tested only after a poll, so a deadline already past still reports a socket that is
        // ready now.
        if (timeoutMs == 0 || std::chrono::steady_clock::now() >= deadline)
            return PollOutcome::TimedOut;
    }
}

bool waitForStop(const WakeEvent &stop, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        net::SocketWait wake{stop.handle(), net::kReadable, 0};
        const net::WaitResult woke = net::waitSockets(&wake, 1, millisecondsUntil(deadline));
        // A failed wait returns true here too, as in waitForAny.
        if (woke != net::WaitResult::TimedOut)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

} // namespace lumenaudio
