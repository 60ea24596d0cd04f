// Endpoints written as text, for tests of connecting: "127.0.0.1" or "::1"
// with a port, and back to the address's text.
#pragma once

#include "input/name_lookup.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace lumenaudio::test {

inline Endpoint endpointAt(const char *numeric, int port) {
    Endpoint endpoint;
    if (std::strchr(numeric, ':') != nullptr) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(endpoint.address);
        v6.sin6_family = AF_INET6;
        // Socket addresses hold the port in network byte order: 8000 (0x1F40) is stored as bytes
        // 1F 40.
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, numeric, &v6.sin6_addr);
        endpoint.length = sizeof v6;
        endpoint.family = AF_INET6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(endpoint.address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, numeric, &v4.sin_addr);
        endpoint.length = sizeof v4;
        endpoint.family = AF_INET;
    }
    return endpoint;
}

// Goes by the endpoint's own family field, because the address bytes lie at different offsets in
// the two structures; the port is left out.
inline std::string textOf(const Endpoint &endpoint) {
    // Long enough for either family with its terminator; zero-filled, so a failed conversion
    // yields an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    const void *address =
        endpoint.family == AF_INET6
            ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 &>(endpoint.address).sin6_addr)
            : static_cast<const void *>(&reinterpret_cast<const sockaddr_in &>(endpoint.address).sin_addr);
    inet_ntop(endpoint.family, address, text, sizeof text);
    return text;
}

} // namespace lumenaudio::test
