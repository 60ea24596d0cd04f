/*
 * Owns one socket at a time: connect() fills it with the winner of a race, sendAll() and
 * readSome() work on it, and closeSocket() empties it. Sending waits for room by itself, while
 * reading hands WouldBlock back so that the caller chooses how to wait.
 */
#include "input/tcp_connection.h"

#include "input/connection_racer.h"
#include "input/poll_wait.h"

namespace lumenaudio {

void TcpConnection::closeSocket() {
    net::closeSocket(socket_);
    // Forgetting the handle makes a second close harmless; the system may soon give the same
    // number to another socket.
    socket_ = net::kNoSocket;
}

TcpConnection::ConnectResult TcpConnection::connect(const std::vector<Endpoint> &endpoints,
                                                    std::chrono::milliseconds attemptTimeout,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    const WakeEvent &stop) {
    // Closes the earlier socket first, so any result but Connected leaves this object without one.
    closeSocket();
    ConnectionRacer racer(endpoints, attemptTimeout);
    switch (racer.race(deadline, stop)) {
    case ConnectionRacer::Result::Connected:
        socket_ = racer.takeConnected();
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
        const net::IoResult result = net::sendSome(socket_, bytes.data() + sent, bytes.size() - sent);
        // A send that took 0 bytes is treated as a failure below, since repeating it could loop
        // without progress.
        if (result.status == net::IoStatus::Done && result.size > 0) {
            sent += result.size;
            continue;
        }
        if (result.status == net::IoStatus::WouldBlock) {
            // No time limit applies here: room in the buffer, a socket error or a stop ends the
            // wait. After an error the next sendSome() reports the failure.
            const auto never = std::chrono::steady_clock::time_point::max();
            if (waitForEither(socket_, net::kWritable, stop, never) != PollOutcome::Ready)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

TcpConnection::ReadResult TcpConnection::readSome(std::uint8_t *into, std::size_t capacity) {
    const net::IoResult result = net::receiveSome(socket_, into, capacity);
    switch (result.status) {
    case net::IoStatus::Done:
        return {ReadStatus::Data, result.size};
    case net::IoStatus::WouldBlock:
        return {ReadStatus::WouldBlock, 0};
    case net::IoStatus::Closed:
        return {ReadStatus::Closed, 0};
    case net::IoStatus::Failed:
        break;
    }
    return {ReadStatus::Failed, 0};
}

} // namespace lumenaudio
