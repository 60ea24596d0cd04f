// The wake event on Windows: a non-blocking UDP socket bound to 127.0.0.1
// and connected to itself. signal() sends it a byte that nobody reads, so it
// stays readable; a full receive buffer drops later bytes, which changes
// nothing.
#include "input/wake_event.h"

namespace lumenaudio {
namespace {

net::SocketHandle openSelfConnectedUdp() {
    if (!net::startSockets())
        return net::kNoSocket;
    const SOCKET udp = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (udp == INVALID_SOCKET)
        return net::kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    u_long nonBlocking = 1;
    const bool ready = bind(udp, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                       getsockname(udp, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
                       ::connect(udp, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                       ioctlsocket(udp, FIONBIO, &nonBlocking) == 0;
    if (!ready) {
        closesocket(udp);
        return net::kNoSocket;
    }
    return static_cast<net::SocketHandle>(udp);
}

} // namespace

WakeEvent::WakeEvent() : handle_(openSelfConnectedUdp()) {}

WakeEvent::~WakeEvent() { net::closeSocket(handle_); }

void WakeEvent::signal() {
    const char one = 1;
    send(static_cast<SOCKET>(handle_), &one, 1, 0);
}

} // namespace lumenaudio
