// How fast a live stream's audio bytes really arrive, measured once on the
// download thread while the stream is prebuffered.
//
// A station sends in real time, so once the burst that many send on connect
// is over, the bytes arrive at the stream's real bitrate, whatever the
// stream declares: the nominal bitrate of a VBR Ogg stream, or an icy-br
// header, may say several times more than is sent. The rate is taken over
// at least kWindow, from kSettle after the first byte on (a burst that lasts
// longer only makes the rate higher, and the buffer bigger). A gap longer than kLongGap
// (a network that froze, not a station's Ogg pages, which come at least
// once a second) starts the window over, so a freeze is not read as a slow
// station.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace lumenaudio {

class ArrivalRate {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kSettle{500};
    static constexpr std::chrono::milliseconds kWindow{2000};
    static constexpr std::chrono::milliseconds kLongGap{1500};

    // size bytes arrived at now (times never go back).
    void add(std::size_t size, Clock::time_point now);
    // Bytes per second over the window, once a byte arrived after its end.
    std::optional<double> bytesPerSecond() const { return measured_; }

private:
    bool started_ = false;
    Clock::time_point lastArrival_{};
    Clock::time_point windowStart_{};
    std::size_t windowBytes_ = 0;
    std::optional<double> measured_;
};

} // namespace lumenaudio
