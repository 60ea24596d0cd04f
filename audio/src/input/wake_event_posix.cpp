// The wake event on POSIX: an eventfd that is never read, so it stays
// readable once written.
#include "input/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace lumenaudio {
namespace {

net::SocketHandle openEventFd() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd < 0 ? net::kNoSocket : fd;
}

} // namespace

WakeEvent::WakeEvent() : handle_(openEventFd()) {}

WakeEvent::~WakeEvent() {
    if (valid())
        close(static_cast<int>(handle_));
}

void WakeEvent::signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(static_cast<int>(handle_), &one, sizeof one);
}

} // namespace lumenaudio
