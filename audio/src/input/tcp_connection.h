// The socket of a plain http download: connecting (through a
// ConnectionRacer), sending the request, and reading without blocking.
// Used by the download thread only; every wait also ends on a stop.
#pragma once

#include "input/name_lookup.h"
#include "input/socket_platform.h"
#include "input/wake_event.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumenaudio {

class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection() { closeSocket(); }
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    enum class ConnectResult { Connected, Failed, TimedOut, Stopped };
    // Races attempts to the endpoints (connection_racer.h): the first one
    // that completes is this connection. Failed when every attempt ended
    // without one (refused, or silent once another address refused);
    // TimedOut at the deadline.
    ConnectResult connect(const std::vector<Endpoint> &endpoints, std::chrono::milliseconds attemptTimeout,
                          std::chrono::steady_clock::time_point deadline, const WakeEvent &stop);

    // The whole of bytes, waiting for room while the kernel's buffer is
    // full; false when the connection broke or a stop came.
    bool sendAll(const std::string &bytes, const WakeEvent &stop);

    enum class ReadStatus { Data, WouldBlock, Closed, Failed };
    struct ReadResult {
        ReadStatus status;
        std::size_t size; // bytes read when Data
    };
    // What the socket holds now, at most capacity bytes; never waits.
    ReadResult readSome(std::uint8_t *into, std::size_t capacity);

    net::SocketHandle socket() const { return socket_; }

private:
    void closeSocket();

    net::SocketHandle socket_ = net::kNoSocket;
};

} // namespace lumenaudio
