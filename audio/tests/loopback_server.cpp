#include "loopback_server.h"

#include <stdexcept>

namespace lumenaudio::test {
namespace {

constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// Also the longest time a socket loop takes to notice that the server is stopping.
constexpr int kPollMs = 20;
// shutdown()'s "both directions": SHUT_RDWR on POSIX, SD_BOTH on Windows.
constexpr int kShutBoth = 2;

// Waits at most kPollMs for one of events on fd.
bool ready(net::SocketHandle fd, unsigned events) {
    net::SocketWait wait{fd, events, 0};
    // A timeout and a failed wait both give false; the callers then look at stopping() and try
    // again.
    return net::waitSockets(&wait, 1, kPollMs) == net::WaitResult::Ready;
}

} // namespace

// Reads up to the blank line that ends the head. A client that closes or fails before that gives
// an empty string and no entry in requests(); at the size limit or on stopping, what has come so
// far is recorded and returned.
std::string Connection::readRequest() {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes &&
           !server_.stopping()) {
        if (!ready(fd_, net::kReadable))
            continue;
        const net::IoResult read = net::receiveSome(fd_, buffer, sizeof buffer);
        if (read.status == net::IoStatus::WouldBlock)
            continue;
        if (read.status != net::IoStatus::Done)
            return {};
        head.append(buffer, read.size);
    }
    std::lock_guard<std::mutex> lock(server_.mutex_);
    server_.requests_.push_back(head);
    return head;
}

// True only when all the bytes were handed to the socket; false when the client is gone or the
// server stops midway.
bool Connection::send(const std::string &bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && !server_.stopping()) {
        if (!ready(fd_, net::kWritable))
            continue;
        const net::IoResult sent = net::sendSome(fd_, bytes.data() + at, bytes.size() - at);
        if (sent.status == net::IoStatus::WouldBlock)
            continue;
        if (sent.status != net::IoStatus::Done || sent.size == 0)
            return false;
        at += sent.size;
    }
    return at == bytes.size();
}

bool Connection::send(const std::vector<std::uint8_t> &bytes) {
    return send(std::string(bytes.begin(), bytes.end()));
}

// True after the full duration, false when the server stopped first, so a handler can use it as a
// loop condition. The predicate runs with mutex_ held, so stopping() must not lock it.
bool Connection::pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(server_.mutex_);
    return !server_.stopped_.wait_for(lock, duration, [this] { return server_.stopping(); });
}

void Connection::stall() {
    std::unique_lock<std::mutex> lock(server_.mutex_);
    server_.stopped_.wait(lock, [this] { return server_.stopping(); });
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    if (!net::startSockets())
        throw std::runtime_error("loopback server: no sockets");
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
    // back, so servers can run side by side.
    listenFd_ = static_cast<net::SocketHandle>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ == net::kNoSocket ||
        bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    port_ = ntohs(address.sin_port);
    // Started last, as the thread uses listenFd_ at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a handler about to sleep in pause() or stall() can't miss the
        // wake-up. The shutdowns break off transfers, and the lock is released before the joins
        // because serve() needs it to finish.
        stopping_ = true;
        for (const net::SocketHandle fd : clientFds_)
            if (fd != net::kNoSocket)
                shutdown(fd, kShutBoth);
    }
    stopped_.notify_all();
    // The acceptor goes first: it alone adds to workers_, so the loop below runs over a list that
    // no longer changes. The listening socket is closed after that, when nothing polls it.
    acceptor_.join();
    for (std::thread &worker : workers_)
        worker.join();
    net::closeSocket(listenFd_);
}

std::string LoopbackServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Binds a port the system picks but never listens on it, so a connection to it is refused.
int LoopbackServer::closedPort() {
    net::startSockets();
    const auto fd = static_cast<net::SocketHandle>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    net::closeSocket(fd);
    return ntohs(address.sin_port);
}

void LoopbackServer::acceptLoop() {
    while (!stopping()) {
        if (!ready(listenFd_, net::kReadable))
            continue;
        const auto fd = static_cast<net::SocketHandle>(accept(listenFd_, nullptr, nullptr));
        if (fd == net::kNoSocket)
            continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        // The stop may have come after the loop's check. The destructor has then already gone
        // through clientFds_ and wouldn't shut this socket down, so it is closed here without a
        // worker.
        if (stopping_) {
            net::closeSocket(fd);
            break;
        }
        clientFds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(net::SocketHandle fd) {
    Connection connection(*this, fd);
    // Runs without mutex_, which readRequest(), pause() and stall() take themselves.
    handler_(connection);
    std::lock_guard<std::mutex> lock(mutex_);
    // Closing here ends the response (the client sees the end of the body).
    shutdown(fd, kShutBoth);
    net::closeSocket(fd);
    // Cleared under the same lock as the close: the system may give the number to a new socket,
    // and the destructor must not shut that one down.
    for (net::SocketHandle &open : clientFds_)
        if (open == fd)
            open = net::kNoSocket;
}

} // namespace lumenaudio::test
