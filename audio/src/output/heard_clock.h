// Where the listener is in the audio handed to the sound server, told from
// the server's timing reports alone: at a report the server had taken
// `taken` frames, `unheard` of which were still on their way to the
// listener. From then on the listener moves on in real time, for at most
// kLongestInterpolation: a server that stops answering stops the clock
// there instead of letting it run ahead of what is heard.
//
// The server's own "playing" flag is not consulted: on a busy machine it
// stays off for as long as the load lasts while the server goes on taking
// the audio at full pace, and a clock that stops on that flag (as the
// library's interpolated playback time does) stands still all that while.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumenaudio {

class HeardClock {
public:
    using Clock = std::chrono::steady_clock;

    // Reports come about every PulseOutput::kTimingRefresh; this leaves
    // room for one that is late.
    static constexpr std::chrono::milliseconds kLongestInterpolation{1000};

    explicit HeardClock(int rate);

    // A timing report that was current at `at`.
    void report(std::uint64_t taken, std::uint64_t unheard, Clock::time_point at);
    // Frames heard by `now`: 0 before the first report, and never less than
    // an earlier answer.
    std::uint64_t heardBy(Clock::time_point now);

private:
    const int rate_;
    bool reported_ = false;
    std::uint64_t heardAtReport_ = 0;
    Clock::time_point reportedAt_{};
    std::uint64_t lastAnswer_ = 0;
};

} // namespace lumenaudio
