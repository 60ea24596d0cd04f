// StallWatch on made-up timelines of a 16000 byte/s stream: what arrives
// each 50 ms and how much audio is left to play then, judged as the download
// judges it, twenty times a second.
#include "core/stall_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

constexpr double kNeeded = 16000;
constexpr auto kTick = 50ms;

struct Timeline {
    const char *name;
    // Bytes arriving in the tick that starts at t (seconds), and the seconds
    // of audio left to play then.
    std::function<std::size_t(double t)> bytes;
    std::function<double(double t)> ahead;
    double seconds;
    std::optional<double> stalls_by; // nullopt: never stalls
};

std::size_t AtPercent(double percent) { return static_cast<std::size_t>(kNeeded * percent / 100 / 20); }

// The first second brings a burst of 4 s of audio, as a station sends on connect.
std::size_t Burst(double t) { return t < 1 ? static_cast<std::size_t>(4 * kNeeded / 20) : 0; }

std::ostream &operator<<(std::ostream &out, const Timeline &t) { return out << t.name; }

class StallWatchTimeline : public ::testing::TestWithParam<Timeline> {};

TEST_P(StallWatchTimeline, StallsOnlyWhenStarvedAndFarTooSlow) {
    const Timeline &timeline = GetParam();
    StallWatch watch;
    const Clock::time_point start = Clock::time_point() + 1000h;
    std::optional<double> stalled_at;
    for (int tick = 0; tick * 0.05 < timeline.seconds && !stalled_at; ++tick) {
        const double t = tick * 0.05;
        const Clock::time_point now = start + tick * kTick;
        if (const std::size_t bytes = timeline.bytes(t))
            watch.add(bytes, now);
        const auto ahead =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeline.ahead(t)));
        if (watch.stalled(ahead, kNeeded, now))
            stalled_at = t;
    }
    if (!timeline.stalls_by) {
        EXPECT_FALSE(stalled_at) << "stalled at " << *stalled_at << " s";
        return;
    }
    ASSERT_TRUE(stalled_at) << "never stalled";
    EXPECT_LE(*stalled_at, *timeline.stalls_by);
}

const Timeline kTimelines[] = {
    // A byte every 4 s from 3 s on; the burst plays out by 7 s.
    {"trickle",
     [](double t) -> std::size_t {
         return t < 3 ? Burst(t) + AtPercent(100) : std::size_t{int(t * 20) % 80 == 0};
     },
     [](double t) { return std::max(0.0, 7 - t); }, 30, 10.5},
    // A tenth of the bitrate from 3 s on, each bit played as it comes.
    {"tenth", [](double t) { return t < 3 ? Burst(t) + AtPercent(100) : AtPercent(10); },
     [](double t) { return std::max(0.1, 7 - t); }, 30, 10.5},
    // A moment of audio (0.5 s) every 2.5 s: each is heard, a fifth of the bitrate in all.
    {"moments", [](double t) { return std::fmod(t, 2.5) < 0.05 ? AtPercent(100) * 10 : std::size_t{0}; },
     [](double t) { return std::max(0.0, 0.5 - std::fmod(t, 2.5)); }, 30, 7.5},
    // 40 % of real time: playback stutters, starved, but the bytes keep coming.
    {"starved_at_40_percent", [](double t) { return Burst(t) + AtPercent(40); },
     [](double t) { return t < 7 ? 7 - t : (int(t * 2) % 2 ? 0.1 : 0.6); }, 30, std::nullopt},
    // Nothing for 1.5 s, then the backlog at once: the buffer carries it.
    {"freeze",
     [](double t) {
         return t >= 3 && t < 4.5 ? std::size_t{0} : Burst(t) + AtPercent(t >= 4.5 && t < 4.55 ? 3000 : 100);
     },
     [](double) { return 3.0; }, 20, std::nullopt},
    // Starved for 2.5 s at a time, each time fed again for a while before it counts.
    {"short_starved_spells", [](double) { return AtPercent(10); },
     [](double t) { return std::fmod(t, 4) < 2.5 ? 0.0 : 1.5; }, 30, std::nullopt},
    // Starved from the first moment, nothing after half a second of audio: a
    // stream younger than the window is judged by the time it had.
    {"young_stream", [](double t) { return t < 0.5 ? AtPercent(100) : std::size_t{0}; },
     [](double) { return 0.0; }, 10, 3.05},
};

INSTANTIATE_TEST_SUITE_P(StallWatch, StallWatchTimeline, ::testing::ValuesIn(kTimelines),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
} // namespace lumenaudio
