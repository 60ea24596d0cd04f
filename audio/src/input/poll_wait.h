// One wait of a download thread: for its socket (or a lookup's answer, or
// the sockets of racing connection attempts) or for a stop, until a deadline.
#pragma once

#include "input/socket_platform.h"
#include "input/wake_event.h"

#include <chrono>
#include <cstddef>

namespace lumenaudio {

enum class PollOutcome { Ready, Stopped, TimedOut };

// Waits until socket has one of events (net::kReadable, net::kWritable; or
// an error or hang-up), stop is signalled, or deadline passes. A stop wins
// over a ready socket.
PollOutcome waitForEither(net::SocketHandle socket, unsigned events, const WakeEvent &stop,
                          std::chrono::steady_clock::time_point deadline);

// The same for several sockets: Ready when any of them has one of its
// events (or an error or hang-up); each one's ready tells which.
PollOutcome waitForAny(net::SocketWait *sockets, std::size_t count, const WakeEvent &stop,
                       std::chrono::steady_clock::time_point deadline);

// Waits only for a stop, at most duration: true when stopped.
bool waitForStop(const WakeEvent &stop, std::chrono::milliseconds duration);

} // namespace lumenaudio
