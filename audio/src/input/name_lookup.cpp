/*
 * Turns a host and port into socket addresses while the caller stays free to leave at its deadline
 * or on a stop. lookUpHost first tries the host as a numeric address in place; failing that, a
 * detached thread runs resolve and leaves the answer in a PendingLookup that both sides share. The
 * caller sleeps in waitForEither and takes the answer once done is set.
 */
#include "input/name_lookup.h"

#include "input/poll_wait.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace lumenaudio {
namespace {

using Status = LookupResult::Status;

// getaddrinfo with the given flags; Found or NotFound.
LookupResult resolve(const std::string &host, std::uint16_t port, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    LookupResult result;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return result;
    for (const addrinfo *entry = list; entry != nullptr; entry = entry->ai_next) {
        // A longer address would overrun endpoint.address in the memcpy below, so it is skipped;
        // if that leaves no entry, the status is NotFound.
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint endpoint;
        std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
        endpoint.length = static_cast<socklen_t>(entry->ai_addrlen);
        endpoint.family = entry->ai_family;
        result.endpoints.push_back(endpoint);
    }
    freeaddrinfo(list);
    result.status = result.endpoints.empty() ? Status::NotFound : Status::Found;
    return result;
}

// Shared by the waiting download and the lookup thread; whichever lets go
// last frees it.
struct PendingLookup {
    std::mutex mutex;
    bool done = false;
    LookupResult result;
    WakeEvent ready;
};

} // namespace

LookupResult lookUpHost(const std::string &host, std::uint16_t port,
                        std::chrono::steady_clock::time_point deadline, const WakeEvent &stop) {
    if (!net::startSockets())
        return LookupResult{Status::OutOfResources, {}};
    // AI_NUMERICHOST rules out a name service query, so this call can run on the caller's own
    // thread.
    LookupResult numeric = resolve(host, port, AI_NUMERICHOST);
    if (numeric.status == Status::Found)
        return numeric;

    auto pending = std::make_shared<PendingLookup>();
    if (!pending->ready.valid())
        return LookupResult{Status::OutOfResources, {}};
    try {
        // Everything is captured by value: after a timeout or stop the caller returns while this
        // thread may still be resolving, and a reference to its host could dangle.
        std::thread([pending, host, port] {
            pthread_setname_np(pthread_self(), "lh-lookup");
            LookupResult found = resolve(host, port, 0);
            std::lock_guard<std::mutex> lock(pending->mutex);
            // The result and done are set under one lock and before the signal, so a woken caller
            // finds the answer complete.
            pending->result = std::move(found);
            pending->done = true;
            pending->ready.signal();
        }).detach();
    } catch (const std::system_error &) {
        return LookupResult{Status::OutOfResources, {}};
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->done)
                return std::move(pending->result);
        }
        switch (waitForEither(pending->ready.handle(), net::kReadable, stop, deadline)) {
        case PollOutcome::Ready:
            continue;
        case PollOutcome::Stopped:
            return LookupResult{Status::Stopped, {}};
        case PollOutcome::TimedOut:
            return LookupResult{Status::TimedOut, {}};
        }
    }
}

} // namespace lumenaudio
