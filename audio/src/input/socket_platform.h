// The few socket calls that differ between POSIX and Winsock, behind one
// face: the engine's connect, send, receive and wait code is written once
// against it. socket_platform_posix.cpp and socket_platform_windows.cpp
// implement it; audio/CMakeLists.txt builds the one that fits.
//
// Every call may be made on any thread; a socket itself belongs to the
// thread that opened it (or was handed it), as its caller says.
#pragma once

// The system's socket types and constants (sockaddr_in6, AF_INET6,
// getaddrinfo, inet_ntop...), which both systems spell alike.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <cstdint>

namespace lumenaudio::net {

// A socket (a file descriptor; a Winsock SOCKET), or kNoSocket.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Makes the system's sockets usable (Winsock's start, done once for the
// process; nothing on POSIX). Every open call below does it itself; name
// lookups call it first. False when sockets cannot be had.
bool startSockets();

// A TCP socket of family that never blocks and is not inherited by child
// processes; kNoSocket when none can be made.
SocketHandle openStreamSocket(int family);
void closeSocket(SocketHandle socket);

enum class ConnectStart { Connected, InProgress, Failed };
ConnectStart startConnect(SocketHandle socket, const sockaddr *address, socklen_t length);
// Once a wait reported a started connect ready: 0 when it connected, else
// the system's error for it (ECONNREFUSED; WSAECONNREFUSED).
int connectError(SocketHandle socket);

enum class IoStatus { Done, WouldBlock, Closed, Failed };
struct IoResult {
    IoStatus status;
    std::size_t size; // bytes moved when Done
};
// At most size bytes, without waiting; a peer that went away is Failed,
// never a signal to the process. Closed is for receive only: the peer's end.
IoResult sendSome(SocketHandle socket, const void *data, std::size_t size);
IoResult receiveSome(SocketHandle socket, void *into, std::size_t capacity);

// One socket of a wait: what is waited for and, after it, what happened.
// An error or hang-up counts as ready for either (a refused connect too).
enum WaitEvents : unsigned { kReadable = 1u, kWritable = 2u };
struct SocketWait {
    SocketHandle socket = kNoSocket;
    unsigned wanted = 0;
    unsigned ready = 0; // set by waitSockets
};
enum class WaitResult { Ready, TimedOut, Failed };
// Waits at most timeoutMs (0: only looks) until one of the sockets is ready.
// An interrupted wait is taken up again by the caller's loop as a TimedOut
// with time left.
WaitResult waitSockets(SocketWait *sockets, std::size_t count, int timeoutMs);

} // namespace lumenaudio::net
