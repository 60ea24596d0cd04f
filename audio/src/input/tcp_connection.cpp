#include "input/tcp_connection.h"

#include "input/connection_racer.h"
#include "input/poll_wait.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lumenaudio {

void TcpConnection::closeSocket() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

TcpConnection::ConnectResult TcpConnection::connect(const std::vector<Endpoint> &endpoints,
                                                    std::chrono::milliseconds attemptTimeout,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    const WakeEvent &stop) {
    closeSocket();
    ConnectionRacer racer(endpoints, attemptTimeout);
    switch (racer.race(deadline, stop)) {
    case ConnectionRacer::Result::Connected:
        fd_ = racer.takeConnected();
        return ConnectResult::Connected;
    case ConnectionRacer::Result::Failed:
        return ConnectResult::Failed;
    case ConnectionRacer::Result::TimedOut:
        return ConnectResult::TimedOut;
    case ConnectionRacer::Result::Stopped:
        break;
    }
    return ConnectResult::Stopped;
}

bool TcpConnection::sendAll(const std::string &bytes, const WakeEvent &stop) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto never = std::chrono::steady_clock::time_point::max();
            if (waitForEither(fd_, POLLOUT, stop, never) != PollOutcome::Ready)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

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
