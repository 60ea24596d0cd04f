/*
 * Runs the test server with one thread that accepts connections and one thread per connection that
 * runs the handler. The mutex guards the client descriptors, the request heads and the worker
 * list, and also backs the condition variable on which pause and stall wait. Stopping sets a flag,
 * shuts the client sockets down and notifies the waiters, so a thread wakes whether it is polling,
 * blocked in a socket call or waiting.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace lumenaudio::test {
namespace {

constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// The longest a polling loop goes without looking at the stop flag again.
constexpr int kPollMs = 20;

} // namespace

std::string Connection::readRequest() {
    std::string head;
    char buffer[1024];
    // Searching the whole head each time finds a blank line split between two reads. The size is
    // tested before reading, so a head can end up to 1023 bytes over the limit. A stop ends the
    // loop too, and what came so far is recorded and returned.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes &&
           !server_.stopping()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        head.append(buffer, static_cast<std::size_t>(n));
    }
    std::lock_guard<std::mutex> lock(server_.mutex_);
    server_.requests_.push_back(head);
    return head;
}

bool Connection::send(const std::string &bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && !server_.stopping()) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return at == bytes.size();
}

bool Connection::send(const std::vector<std::uint8_t> &bytes) {
    return send(std::string(bytes.begin(), bytes.end()));
}

bool Connection::pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(server_.mutex_);
    // wait_for returns the predicate's value, true on a stop, hence the negation. The mutex is
    // free during the wait.
    return !server_.stopped_.wait_for(lock, duration, [this] { return server_.stopping(); });
}

void Connection::stall() {
    std::unique_lock<std::mutex> lock(server_.mutex_);
    server_.stopped_.wait(lock, [this] { return server_.stopping(); });
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one, and getsockname reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (const int fd : clientFds_)
            shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    // The acceptor goes first because it adds to workers_, which must not change during the loop
    // below. The mutex is released by now, since serve needs it to finish.
    acceptor_.join();
    for (std::thread &worker : workers_)
        worker.join();
    close(listenFd_);
}

std::string LoopbackServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int LoopbackServer::closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

void LoopbackServer::acceptLoop() {
    while (!stopping()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        // The destructor may have gone through clientFds_ between accept and this lock. It would
        // have missed this descriptor, so no worker is started for it.
        if (stopping_) {
            close(fd);
            break;
        }
        clientFds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    Connection connection(*this, fd);
    handler_(connection);
    std::lock_guard<std::mutex> lock(mutex_);
    // Closing here ends the response (the client sees the end of the body).
    shutdown(fd, SHUT_RDWR);
    close(fd);
    // Once closed, the number can be given to another socket. Marking it -1 under the same lock
    // keeps the destructor from shutting that one down.
    for (int &open : clientFds_)
        if (open == fd)
            open = -1;
}

} // namespace lumenaudio::test
