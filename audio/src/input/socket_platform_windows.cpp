// The socket seam on Windows: Winsock, started once for the process, and
// select(). select() rather than WSAPoll: WSAPoll does not report a failed
// connect on Windows before 10 version 2004, where select() shows it in
// the exception set.
#include "input/socket_platform.h"

#include <algorithm>

namespace lumenaudio::net {
namespace {

SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

} // namespace

bool startSockets() {
    // Never cleaned up: sockets may be in use until the process ends.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SocketHandle openStreamSocket(int family) {
    if (!startSockets())
        return kNoSocket;
    // Not inherited by child processes.
    const SOCKET socket =
        WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return kNoSocket;
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        closesocket(socket);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(socket);
}

void closeSocket(SocketHandle socket) {
    if (socket != kNoSocket)
        closesocket(native(socket));
}

ConnectStart startConnect(SocketHandle socket, const sockaddr *address, socklen_t length) {
    if (::connect(native(socket), address, length) == 0)
        return ConnectStart::Connected;
    return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::InProgress : ConnectStart::Failed;
}

int connectError(SocketHandle socket) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}

// Winsock never raises a signal for a broken connection.
IoResult sendSome(SocketHandle socket, const void *data, std::size_t size) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const int n = send(native(socket), static_cast<const char *>(data), chunk, 0);
    if (n >= 0)
        return {IoStatus::Done, static_cast<std::size_t>(n)};
    return {WSAGetLastError() == WSAEWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

IoResult receiveSome(SocketHandle socket, void *into, std::size_t capacity) {
    const int chunk = static_cast<int>(std::min<std::size_t>(capacity, 1 << 30));
    const int n = recv(native(socket), static_cast<char *>(into), chunk, 0);
    if (n > 0)
        return {IoStatus::Done, static_cast<std::size_t>(n)};
    if (n == 0)
        return {IoStatus::Closed, 0};
    return {WSAGetLastError() == WSAEWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

WaitResult waitSockets(SocketWait *sockets, std::size_t count, int timeoutMs) {
    if (count > FD_SETSIZE)
        return WaitResult::Failed;
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (std::size_t i = 0; i < count; ++i) {
        if ((sockets[i].wanted & kReadable) != 0)
            FD_SET(native(sockets[i].socket), &readable);
        if ((sockets[i].wanted & kWritable) != 0)
            FD_SET(native(sockets[i].socket), &writable);
        FD_SET(native(sockets[i].socket), &failed);
    }
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // The first argument is ignored by Winsock.
    const int ready = select(0, &readable, &writable, &failed, &timeout);
    if (ready == SOCKET_ERROR)
        return WaitResult::Failed;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        const SOCKET socket = native(sockets[i].socket);
        unsigned found = 0;
        if (FD_ISSET(socket, &readable))
            found |= kReadable;
        if (FD_ISSET(socket, &writable))
            found |= kWritable;
        if (FD_ISSET(socket, &failed)) // a failed connect
            found |= sockets[i].wanted;
        sockets[i].ready = found;
        any = any || found != 0;
    }
    return any ? WaitResult::Ready : WaitResult::TimedOut;
}

} // namespace lumenaudio::net
