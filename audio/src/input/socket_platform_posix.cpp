// The socket seam on POSIX: file descriptors, errno and poll().
#include "input/socket_platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lumenaudio::net {

bool startSockets() { return true; }

SocketHandle openStreamSocket(int family) {
    // Setting both flags in the call itself leaves no moment in which another thread's fork and
    // exec could inherit the descriptor.
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd < 0 ? kNoSocket : fd;
}

void closeSocket(SocketHandle socket) {
    if (socket != kNoSocket)
        close(static_cast<int>(socket));
}

ConnectStart startConnect(SocketHandle socket, const sockaddr *address, socklen_t length) {
    if (::connect(static_cast<int>(socket), address, length) == 0)
        return ConnectStart::Connected;
    // EINPROGRESS is the usual answer of a non-blocking connect; the outcome is read with
    // connectError() once the socket is writable.
    return errno == EINPROGRESS ? ConnectStart::InProgress : ConnectStart::Failed;
}

int connectError(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the result of a failed connect can be fetched only once.
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

IoResult sendSome(SocketHandle socket, const void *data, std::size_t size) {
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by
        // default ends the process; now it fails with EPIPE.
        const ssize_t n = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (n >= 0)
            return {IoStatus::Done, static_cast<std::size_t>(n)};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {IoStatus::WouldBlock, 0};
        return {IoStatus::Failed, 0};
    }
}

IoResult receiveSome(SocketHandle socket, void *into, std::size_t capacity) {
    for (;;) {
        const ssize_t n = recv(static_cast<int>(socket), into, capacity, 0);
        if (n > 0)
            return {IoStatus::Done, static_cast<std::size_t>(n)};
        // Zero marks the peer's end of the stream. A capacity of 0 would look the same, so callers
        // need to pass room for at least one byte.
        if (n == 0)
            return {IoStatus::Closed, 0};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {IoStatus::WouldBlock, 0};
        return {IoStatus::Failed, 0};
    }
}

WaitResult waitSockets(SocketWait *sockets, std::size_t count, int timeoutMs) {
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i) {
        short events = 0;
        if ((sockets[i].wanted & kReadable) != 0)
            events |= POLLIN;
        if ((sockets[i].wanted & kWritable) != 0)
            events |= POLLOUT;
        fds[i] = {static_cast<int>(sockets[i].socket), events, 0};
    }
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    // Neither result here writes the ready fields; they keep what they held before the call.
    if (ready < 0)
        return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        const short revents = fds[i].revents;
        unsigned found = 0;
        if ((revents & POLLIN) != 0)
            found |= kReadable;
        if ((revents & POLLOUT) != 0)
            found |= kWritable;
        // poll() reports these unasked. Passing them on as the wanted events sends the caller into
        // its next socket call, where the error shows; a socket with wanted 0 stays not ready.
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            found |= sockets[i].wanted;
        sockets[i].ready = found;
        any = any || found != 0;
    }
    return any ? WaitResult::Ready : WaitResult::TimedOut;
}

} // namespace lumenaudio::net
