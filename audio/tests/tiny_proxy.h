// Debian's tinyproxy as a real HTTP proxy for tests: in the foreground on a
// free loopback port, with its configuration in a folder of the test's own,
// stopped when this goes away. Plain http through it goes through the
// engine's libcurl download; https is tunnelled with CONNECT.
#pragma once

#include <sys/types.h>

#include <string>

namespace lumenaudio::test {

class TinyProxy {
public:
    // Starts it and waits (a few seconds at most) until it takes connections.
    explicit TinyProxy(const std::string &configDir);
    ~TinyProxy();
    TinyProxy(const TinyProxy &) = delete;
    TinyProxy &operator=(const TinyProxy &) = delete;

    bool ready() const;
    // "127.0.0.1:PORT", as BASS_CONFIG_NET_PROXY takes it.
    std::string address() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace lumenaudio::test
