// The addresses of a station's host. A numeric address is taken as it is; a
// name is looked up on a short-lived thread of its own, so that neither a
// stop nor the connect deadline waits for a slow resolver (the thread ends
// by itself when the resolver answers, and its answer is then dropped).
#pragma once

#include "input/socket_platform.h"
#include "input/wake_event.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lumenaudio {

struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
};

struct LookupResult {
    enum class Status { Found, NotFound, TimedOut, Stopped, OutOfResources };
    Status status = Status::NotFound;
    std::vector<Endpoint> endpoints; // when Found: in the resolver's order
};

LookupResult lookUpHost(const std::string &host, std::uint16_t port,
                        std::chrono::steady_clock::time_point deadline, const WakeEvent &stop);

} // namespace lumenaudio
