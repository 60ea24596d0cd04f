#include "input/poll_wait.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace lumenaudio {
namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(left.count(), 24 * 3600 * 1000LL));
}

} // namespace

PollOutcome waitForEither(int fd, short events, const WakeEvent &stop,
                          std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {fd, events, 0}};
        const int timeoutMs = millisecondsUntil(deadline);
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[0].revents & POLLIN) != 0)
            return PollOutcome::Stopped;
        if (fds[1].revents != 0)
            return PollOutcome::Ready;
        if (timeoutMs == 0 || std::chrono::steady_clock::now() >= deadline)
            return PollOutcome::TimedOut;
    }
}

PollOutcome waitForAny(pollfd *fds, std::size_t count, const WakeEvent &stop,
                       std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> all(count + 1);
    for (;;) {
        all[0] = {stop.fd(), POLLIN, 0};
        std::copy(fds, fds + count, all.begin() + 1);
        const int timeoutMs = millisecondsUntil(deadline);
        const int ready = poll(all.data(), all.size(), timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (all[0].revents & POLLIN) != 0)
            return PollOutcome::Stopped;
        std::copy(all.begin() + 1, all.end(), fds);
        if (std::any_of(fds, fds + count, [](const pollfd &fd) { return fd.revents != 0; }))
            return PollOutcome::Ready;
        if (timeoutMs == 0 || std::chrono::steady_clock::now() >= deadline)
            return PollOutcome::TimedOut;
    }
}

bool waitForStop(const WakeEvent &stop, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        pollfd fd = {stop.fd(), POLLIN, 0};
        const int ready = poll(&fd, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

} // namespace lumenaudio
