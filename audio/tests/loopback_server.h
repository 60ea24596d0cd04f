// A scripted HTTP server on 127.0.0.1 for tests: every connection runs the
// handler on its own thread. Stopping the server (destructor) wakes every
// handler that waits or sends, so no test can hang on it.
#pragma once

#include "input/socket_platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumenaudio::test {

class LoopbackServer;

class Connection {
public:
    // The request head (up to the blank line); empty if the client went away.
    std::string readRequest();
    bool send(const std::string &bytes);
    bool send(const std::vector<std::uint8_t> &bytes);
    // Sleeps, or returns early (false) when the server stops.
    bool pause(std::chrono::milliseconds duration);
    // Keeps the connection open and silent until the server stops.
    void stall();

private:
    friend class LoopbackServer;
    Connection(LoopbackServer &server, net::SocketHandle fd) : server_(server), fd_(fd) {}
    LoopbackServer &server_;
    net::SocketHandle fd_;
};

class LoopbackServer {
public:
    using Handler = std::function<void(Connection &)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    std::string url(const std::string &path) const;
    int port() const { return port_; }
    int connectionCount() const { return connections_.load(); }
    // Request heads received so far.
    std::vector<std::string> requests() const;

    // A port on which nothing listens (connections are refused).
    static int closedPort();

private:
    friend class Connection;
    void acceptLoop();
    void serve(net::SocketHandle fd);
    bool stopping() const { return stopping_.load(); }

    Handler handler_;
    net::SocketHandle listenFd_ = net::kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<net::SocketHandle> clientFds_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace lumenaudio::test
