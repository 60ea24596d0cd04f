// Connecting to a host that has several addresses, as RFC 8305 ("Happy
// Eyeballs") does: the addresses with their families taking turns, the
// next attempt started kConnectionAttemptDelay after the last one while the
// earlier ones still wait, the first connection that completes kept and the
// others closed at once. A refused (or unreachable) attempt lets the next
// one start at once.
//
// An attempt with no answer within the attempt time-out gives way to a
// fresh one to the same address, so that a connect sent during a network
// outage succeeds soon after the network is back; but only while no address
// has refused: a refusal shows that the network reaches the host, and the
// connect fails once every attempt has ended without a connection.
//
// Used by the download thread only: it makes the racer on its stack for one
// connect and runs race() once. The racer owns the sockets of its attempts
// and closes all of them but the winner's, which takeConnected() hands over.
#pragma once

#include "input/name_lookup.h"
#include "input/socket_platform.h"
#include "input/wake_event.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

namespace lumenaudio {

// RFC 8305's Connection Attempt Delay.
constexpr std::chrono::milliseconds kConnectionAttemptDelay{250};

// The endpoints in the order they are tried: the family of the resolver's
// first endpoint first, then the families taking turns, each family's
// endpoints in the resolver's order.
std::vector<Endpoint> interleaveFamilies(const std::vector<Endpoint> &resolved);

class ConnectionRacer {
public:
    ConnectionRacer(const std::vector<Endpoint> &endpoints, std::chrono::milliseconds attemptTimeout,
                    std::chrono::milliseconds attemptDelay = kConnectionAttemptDelay);
    ~ConnectionRacer();
    ConnectionRacer(const ConnectionRacer &) = delete;
    ConnectionRacer &operator=(const ConnectionRacer &) = delete;

    enum class Result { Connected, Failed, TimedOut, Stopped };
    // Connected: an attempt completed. Failed: every attempt ended without
    // one (no endpoints at all, too). TimedOut: none by the deadline.
    // Stopped: stop was signalled. Only Connected leaves a socket open.
    Result race(std::chrono::steady_clock::time_point deadline, const WakeEvent &stop);

    // The connected socket, once; the caller closes it. net::kNoSocket
    // without one.
    net::SocketHandle takeConnected();

private:
    struct Attempt {
        net::SocketHandle socket;
        std::size_t endpoint; // index into endpoints_
        std::chrono::steady_clock::time_point givesUpAt;
    };
    // A fresh attempt: pending, connected_ at once, or refused.
    void start(std::size_t endpoint, std::chrono::steady_clock::time_point givesUpAt);
    // Waits for the pending attempts until wakeAt; false on a stop. Moves
    // the attempts that ended out of pending_ (a connected one to
    // connected_).
    bool settle(std::chrono::steady_clock::time_point wakeAt, const WakeEvent &stop);
    void refused(std::size_t endpoint, const char *how);
    void unanswered(std::size_t endpoint);
    void closePending();

    const std::vector<Endpoint> endpoints_; // in the order they are tried
    const std::chrono::milliseconds attemptTimeout_;
    const std::chrono::milliseconds attemptDelay_;
    std::deque<std::size_t> due_;   // endpoints waiting for an attempt, first one next
    std::vector<bool> triedBefore_; // per endpoint: an attempt of it has ended
    std::vector<Attempt> pending_;
    std::chrono::steady_clock::time_point nextStartAt_; // of the next due attempt, while one is pending
    bool anyRefused_ = false;
    net::SocketHandle connected_ = net::kNoSocket;
};

} // namespace lumenaudio
