// The whole engine on a body served by a loopback HTTP server: open, play on
// the no-sound device for a moment, free. Input: a byte choosing the response
// head (media type, ICY metadata interval), then the body. Each input takes at
// most about kOpenTimeout + kPlayTime.
#include "fuzz_input.h"
#include "loopback_server.h"

#include "bass.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

using lumenaudio::test::Connection;
using lumenaudio::test::LoopbackServer;
using namespace std::chrono_literals;

constexpr DWORD kPlayerFlags = BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE;
constexpr DWORD kOpenTimeoutMs = 1000;
constexpr auto kPlayTime = 250ms;

struct ResponseKind {
    const char *contentType;
    unsigned metaint; // 0: no icy-metaint field
};

const ResponseKind kResponses[] = {
    {"audio/mpeg", 0},
    {"audio/mpeg", 1000},
    {"application/ogg", 0},
    {"audio/ogg", 1000},
    {"audio/aac", 0},
    {"audio/mpeg", 1},
    {"", 0},
    {"application/octet-stream", 400},
};

// What the server sends next; the harness sets it before each open.
class ServedResponse {
public:
    void set(std::string response) {
        std::lock_guard<std::mutex> lock(mutex_);
        response_ = std::move(response);
    }
    std::string get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return response_;
    }

private:
    mutable std::mutex mutex_;
    std::string response_;
};

// Set from the engine's callback thread when the stream has played out.
class EndSignal {
public:
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
    }
    void notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    void waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

void CALLBACK onEnd(HSYNC, DWORD, DWORD, void *user) { static_cast<EndSignal *>(user)->notify(); }

struct Harness {
    ServedResponse response;
    EndSignal end;
    LoopbackServer server{[this](Connection &connection) {
        if (!connection.readRequest().empty())
            connection.send(response.get());
    }};
    std::string url = server.url("/stream");

    Harness() {
        BASS_Init(0, 44100, 0, nullptr, nullptr);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kOpenTimeoutMs);
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    }
    ~Harness() { BASS_Free(); }
};

std::string responseFor(const ResponseKind &kind, const std::uint8_t *body, std::size_t size) {
    std::string head = "HTTP/1.0 200 OK\r\n";
    if (*kind.contentType != '\0')
        head += std::string("Content-Type: ") + kind.contentType + "\r\n";
    if (kind.metaint != 0)
        head += "icy-metaint: " + std::to_string(kind.metaint) + "\r\n";
    head += "\r\n";
    return head + std::string(reinterpret_cast<const char *>(body), size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Harness harness;
    lumenharbor::fuzz::FuzzInput input(data, size);
    const ResponseKind &kind = kResponses[input.byte() % std::size(kResponses)];
    harness.response.set(responseFor(kind, input.rest(), input.restSize()));
    harness.end.reset();

    const HSTREAM stream = BASS_StreamCreateURL(harness.url.c_str(), 0, kPlayerFlags, nullptr, nullptr);
    if (stream == 0)
        return 0;
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &onEnd, &harness.end);
    BASS_ChannelGetTags(stream, BASS_TAG_META);
    BASS_ChannelGetTags(stream, BASS_TAG_OGG);
    if (BASS_ChannelPlay(stream, FALSE))
        harness.end.waitFor(kPlayTime);
    BASS_StreamFree(stream);
    return 0;
}
