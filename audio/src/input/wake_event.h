// What one thread signals to end another's wait: how a stop reaches a
// download waiting on its socket or on a name lookup. Its handle is waited
// on like a socket (socket_platform.h): an eventfd on POSIX, on Windows a
// UDP socket on 127.0.0.1 that sends itself a byte, so that the same
// select() that waits for the download's socket wakes at once.
//
// signal() may come from any thread; the owner's thread waits on it.
#pragma once

#include "input/socket_platform.h"

namespace lumenaudio {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    bool valid() const { return handle_ != net::kNoSocket; }
    // Readable from now on, for every wait that includes it.
    void signal();
    net::SocketHandle handle() const { return handle_; }

private:
    net::SocketHandle handle_;
};

} // namespace lumenaudio
