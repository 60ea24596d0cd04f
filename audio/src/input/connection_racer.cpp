/*
 * Connects to one of several addresses by starting attempts a short delay apart and keeping the
 * first that succeeds. race() is the loop: it starts due endpoints, sleeps until the next moment
 * that matters, and lets settle() sort the attempts into connected, refused, unanswered or still
 * pending. Endpoints are passed around as indices into endpoints_, waiting in due_ and moving to
 * pending_ once their connect is under way. The racer owns each socket until takeConnected() hands
 * the winner over.
 */
#include "input/connection_racer.h"

#include "input/poll_wait.h"
#include "util/log.h"

#include <algorithm>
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

// Alternates address families, beginning with that of the first resolved address, so that one
// unreachable family does not hold up the other. Order within a family is kept: v6 A, v6 B, v4 C
// becomes A, C, B. An empty list gives an empty list.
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
    net::closeSocket(connected_);
}

// The caller owns the socket from here on; one that is not taken is closed by the destructor.
net::SocketHandle ConnectionRacer::takeConnected() {
    const net::SocketHandle socket = connected_;
    connected_ = net::kNoSocket;
    return socket;
}

void ConnectionRacer::closePending() {
    for (const Attempt &attempt : pending_)
        net::closeSocket(attempt.socket);
    pending_.clear();
}

ConnectionRacer::Result ConnectionRacer::race(Clock::time_point deadline, const WakeEvent &stop) {
    nextStartAt_ = Clock::now();
    for (;;) {
        // Tested before the deadline, so a connection made at the last moment still counts.
        if (connected_ != net::kNoSocket) {
            closePending();
            return Result::Connected;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            closePending();
            return Result::TimedOut;
        }
        // With no attempt pending there is nothing to wait for, so the delay applies only while
        // another attempt is running.
        if (!due_.empty() && (pending_.empty() || now >= nextStartAt_)) {
            const std::size_t endpoint = due_.front();
            due_.pop_front();
            // Set before start(), because a refusal in there moves it back to the present so that
            // the next address need not wait.
            nextStartAt_ = now + attemptDelay_;
            start(endpoint, std::min(now + attemptTimeout_, deadline));
            continue;
        }
        if (pending_.empty())
            return Result::Failed; // and nothing left to try
        // Sleep until the earliest of the deadline, an attempt's own time limit and the next
        // start. With attempts expiring at 900 and 1150 ms and the next start due at 500 ms, it
        // wakes at 500.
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

// Leaves the endpoint connected, pending or refused. It never starts another one itself; race()
// does that on its next round.
void ConnectionRacer::start(std::size_t endpoint, Clock::time_point givesUpAt) {
    const Endpoint &to = endpoints_[endpoint];
    const net::SocketHandle socket = net::openStreamSocket(to.family);
    if (socket == net::kNoSocket) {
        refused(endpoint, "no socket");
        return;
    }
    switch (net::startConnect(socket, reinterpret_cast<const sockaddr *>(&to.address), to.length)) {
    case net::ConnectStart::Connected:
        connected_ = socket;
        return;
    case net::ConnectStart::Failed:
        net::closeSocket(socket);
        refused(endpoint, "refused");
        return;
    case net::ConnectStart::InProgress:
        break;
    }
    pending_.push_back({socket, endpoint, givesUpAt});
}

bool ConnectionRacer::settle(Clock::time_point wakeAt, const WakeEvent &stop) {
    std::vector<net::SocketWait> waits;
    waits.reserve(pending_.size());
    // waits[i] belongs to pending_[i], so pending_ must not change until the loop below has
    // finished.
    for (const Attempt &attempt : pending_)
        waits.push_back({attempt.socket, net::kWritable, 0});
    if (waitForAny(waits.data(), waits.size(), stop, wakeAt) == PollOutcome::Stopped)
        return false;
    const auto now = Clock::now();
    std::vector<Attempt> stillPending;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const Attempt &attempt = pending_[i];
        if (waits[i].ready != 0) {
            // Writable only means that the connect has ended; the socket's error tells whether it
            // succeeded. If two succeed in the same round, the first in the list wins and the
            // other is closed.
            if (net::connectError(attempt.socket) == 0 && connected_ == net::kNoSocket) {
                connected_ = attempt.socket;
                continue;
            }
            net::closeSocket(attempt.socket);
            // Once there is a winner, a closed attempt says nothing about its address and must not
            // alter the queue.
            if (connected_ == net::kNoSocket)
                refused(attempt.endpoint, "refused");
        } else if (now >= attempt.givesUpAt) {
            net::closeSocket(attempt.socket);
            unanswered(attempt.endpoint);
        } else {
            stillPending.push_back(attempt);
        }
    }
    pending_ = std::move(stillPending);
    return true;
}

// Also used when no socket could be opened. The endpoint is not queued again.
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

// Until some endpoint is refused, a silent one goes to the back of the queue, so the addresses are
// tried in turn until race() reaches its deadline.
void ConnectionRacer::unanswered(std::size_t endpoint) {
    logDebug("connecting to %s: no answer within %lld ms", textOf(endpoints_[endpoint]).c_str(),
             static_cast<long long>(attemptTimeout_.count()));
    triedBefore_[endpoint] = true;
    if (!anyRefused_)
        due_.push_back(endpoint);
}

} // namespace lumenaudio
