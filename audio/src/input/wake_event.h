// An eventfd that one thread signals to end another's poll(): how a stop
// reaches a download waiting on its socket or on a name lookup.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace lumenaudio {

class WakeEvent {
public:
    WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeEvent() {
        if (fd_ >= 0)
            close(fd_);
    }
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    bool valid() const { return fd_ >= 0; }
    // Readable from now on, for every poll that includes it.
    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace lumenaudio
