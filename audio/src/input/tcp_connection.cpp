/*
 * Runs a non-blocking TCP socket through connecting, sending and reading. Connecting goes round
 * the endpoints, one socket at a time, until one answers, all refuse in a row, the deadline passes
 * or a stop comes. Waits go through waitForEither, so a stop ends them; reading does not wait and
 * reports an empty socket to the caller. The descriptor stays open after a successful connect and
 * is closed by the next attempt or the destructor.
 */
#include "input/tcp_connection.h"

#include "input/poll_wait.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumenaudio {

void TcpConnection::closeSocket() {
    if (fd_ >= 0)
        close(fd_);
    // Makes a second call harmless, which matters because the destructor closes too.
    fd_ = -1;
}

TcpConnection::AttemptResult TcpConnection::attempt(const Endpoint &endpoint,
                                                    std::chrono::steady_clock::time_point attemptEnd,
                                                    const WakeEvent &stop) {
    closeSocket();
    fd_ = socket(endpoint.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return AttemptResult::NoSocket;
    if (::connect(fd_, reinterpret_cast<const sockaddr *>(&endpoint.address), endpoint.length) == 0)
        return AttemptResult::Connected;
    if (errno != EINPROGRESS)
        return AttemptResult::Refused;
    switch (waitForEither(fd_, POLLOUT, stop, attemptEnd)) {
    case PollOutcome::Stopped:
        return AttemptResult::Stopped;
    case PollOutcome::TimedOut:
        return AttemptResult::Unanswered;
    case PollOutcome::Ready:
        break;
    }
    // The socket also becomes ready when the connection attempt fails, so SO_ERROR has to tell
    // success from refusal.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return AttemptResult::Refused;
    return AttemptResult::Connected;
}

TcpConnection::ConnectResult TcpConnection::connect(const std::vector<Endpoint> &endpoints,
                                                    std::chrono::milliseconds attemptTimeout,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    const WakeEvent &stop) {
    // Without an endpoint there is nothing to index, and the modulo below would divide by zero.
    if (endpoints.empty())
        return ConnectResult::Failed;
    // With three endpoints, the results refused, unanswered, refused leave this at 1, so the round
    // goes on. A single endpoint fails at its first refusal. This also bounds instant refusals to
    // one round, so they cannot spin until the deadline.
    std::size_t refusedInARow = 0;
    for (std::size_t next = 0;; next = (next + 1) % endpoints.size()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        switch (attempt(endpoints[next], std::min(now + attemptTimeout, deadline), stop)) {
        case AttemptResult::Connected:
            return ConnectResult::Connected;
        case AttemptResult::Stopped:
            closeSocket();
            return ConnectResult::Stopped;
        case AttemptResult::Refused:
        case AttemptResult::NoSocket:
            if (++refusedInARow >= endpoints.size()) {
                closeSocket();
                return ConnectResult::Failed;
            }
            break;
        case AttemptResult::Unanswered:
            refusedInARow = 0;
            break;
        }
    }
    closeSocket();
    return ConnectResult::TimedOut;
}

bool TcpConnection::sendAll(const std::string &bytes, const WakeEvent &stop) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // There is no time limit here: room in the buffer, a socket error or a stop ends the
            // wait. After an error the next send reports it.
            const auto never = std::chrono::steady_clock::time_point::max();
            if (waitForEither(fd_, POLLOUT, stop, never) != PollOutcome::Ready)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// The capacity must be above zero, because recv returning 0 is taken as the peer having closed.
TcpConnection::ReadResult TcpConnection::readSome(std::uint8_t *into, std::size_t capacity) {
    for (;;) {
        const ssize_t n = recv(fd_, into, capacity, 0);
        if (n > 0)
            return {ReadStatus::Data, static_cast<std::size_t>(n)};
        if (n == 0)
            return {ReadStatus::Closed, 0};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {ReadStatus::WouldBlock, 0};
        return {ReadStatus::Failed, 0};
    }
}

} // namespace lumenaudio
