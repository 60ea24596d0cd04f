#include "input/connection_racer.h"

#include "input/poll_wait.h"
#include "util/log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace lumenaudio {
namespace {

using Clock = std::chrono::steady_clock;

// For the trace: "127.0.0.1:8000", "[::1]:8000".
std::string textOf(const Endpoint &endpoint) {
    char address[INET6_ADDRSTRLEN] = "?";
    if (endpoint.family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(endpoint.address);
        inet_ntop(AF_INET6, &v6.sin6_addr, address, sizeof address);
        return "[" + std::string(address) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(endpoint.address);
    inet_ntop(AF_INET, &v4.sin_addr, address, sizeof address);
    return std::string(address) + ":" + std::to_string(ntohs(v4.sin_port));
}

} // namespace

std::vector<Endpoint> interleaveFamilies(const std::vector<Endpoint> &resolved) {
    std::vector<Endpoint> first;
    std::vector<Endpoint> other;
    for (const Endpoint &endpoint : resolved)
        (endpoint.family == resolved.front().family ? first : other).push_back(endpoint);
    std::vector<Endpoint> order;
    order.reserve(resolved.size());
    for (std::size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
        if (i < first.size())
            order.push_back(first[i]);
        if (i < other.size())
            order.push_back(other[i]);
    }
    return order;
}

ConnectionRacer::ConnectionRacer(const std::vector<Endpoint> &endpoints,
                                 std::chrono::milliseconds attemptTimeout,
                                 std::chrono::milliseconds attemptDelay)
    : endpoints_(interleaveFamilies(endpoints)), attemptTimeout_(attemptTimeout), attemptDelay_(attemptDelay),
      triedBefore_(endpoints_.size(), false) {
    for (std::size_t i = 0; i < endpoints_.size(); ++i)
        due_.push_back(i);
}

ConnectionRacer::~ConnectionRacer() {
    closePending();
    if (connected_ >= 0)
        close(connected_);
}

int ConnectionRacer::takeConnected() {
    const int fd = connected_;
    connected_ = -1;
    return fd;
}

void ConnectionRacer::closePending() {
    for (const Attempt &attempt : pending_)
        close(attempt.fd);
    pending_.clear();
}

ConnectionRacer::Result ConnectionRacer::race(Clock::time_point deadline, const WakeEvent &stop) {
    nextStartAt_ = Clock::now();
    for (;;) {
        if (connected_ >= 0) {
            closePending();
            return Result::Connected;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            closePending();
            return Result::TimedOut;
        }
        if (!due_.empty() && (pending_.empty() || now >= nextStartAt_)) {
            const std::size_t endpoint = due_.front();
            due_.pop_front();
            nextStartAt_ = now + attemptDelay_;
            start(endpoint, std::min(now + attemptTimeout_, deadline));
            continue;
        }
        if (pending_.empty())
            return Result::Failed; // and nothing left to try
        auto wakeAt = deadline;
        for (const Attempt &attempt : pending_)
            wakeAt = std::min(wakeAt, attempt.givesUpAt);
        if (!due_.empty())
            wakeAt = std::min(wakeAt, nextStartAt_);
        if (!settle(wakeAt, stop)) {
            closePending();
            return Result::Stopped;
        }
    }
}

void ConnectionRacer::start(std::size_t endpoint, Clock::time_point givesUpAt) {
    const Endpoint &to = endpoints_[endpoint];
    const int fd = socket(to.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        refused(endpoint, "no socket");
        return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to.address), to.length) == 0) {
        connected_ = fd;
        return;
    }
    if (errno != EINPROGRESS) {
        close(fd);
        refused(endpoint, "refused");
        return;
    }
    pending_.push_back({fd, endpoint, givesUpAt});
}

bool ConnectionRacer::settle(Clock::time_point wakeAt, const WakeEvent &stop) {
    std::vector<pollfd> fds;
    fds.reserve(pending_.size());
    for (const Attempt &attempt : pending_)
        fds.push_back({attempt.fd, POLLOUT, 0});
    if (waitForAny(fds.data(), fds.size(), stop, wakeAt) == PollOutcome::Stopped)
        return false;
    const auto now = Clock::now();
    std::vector<Attempt> stillPending;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const Attempt &attempt = pending_[i];
        if (fds[i].revents != 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(attempt.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
                connected_ < 0) {
                connected_ = attempt.fd;
                continue;
            }
            close(attempt.fd);
            if (connected_ < 0)
                refused(attempt.endpoint, "refused");
        } else if (now >= attempt.givesUpAt) {
            close(attempt.fd);
            unanswered(attempt.endpoint);
        } else {
            stillPending.push_back(attempt);
        }
    }
    pending_ = std::move(stillPending);
    return true;
}

void ConnectionRacer::refused(std::size_t endpoint, const char *how) {
    logDebug("connecting to %s: %s", textOf(endpoints_[endpoint]).c_str(), how);
    triedBefore_[endpoint] = true;
    anyRefused_ = true;
    // The network reaches the host: no more fresh attempts for silent
    // addresses, and the next address starts now.
    due_.erase(std::remove_if(due_.begin(), due_.end(), [this](std::size_t e) { return triedBefore_[e]; }),
               due_.end());
    nextStartAt_ = Clock::now();
}

void ConnectionRacer::unanswered(std::size_t endpoint) {
    logDebug("connecting to %s: no answer within %lld ms", textOf(endpoints_[endpoint]).c_str(),
             static_cast<long long>(attemptTimeout_.count()));
    triedBefore_[endpoint] = true;
    if (!anyRefused_)
        due_.push_back(endpoint);
}

} // namespace lumenaudio
