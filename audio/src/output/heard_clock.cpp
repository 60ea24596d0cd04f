/*
 * Estimates the heard position by adding elapsed real time to the last report; at 48000 frames/s,
 * 250 ms adds 12000 frames.
 */
#include "output/heard_clock.h"

#include <algorithm>

namespace lumenaudio {

HeardClock::HeardClock(int rate) : rate_(std::max(1, rate)) {}

void HeardClock::report(std::uint64_t taken, std::uint64_t unheard, Clock::time_point at) {
    reported_ = true;
    // Capped so that the unsigned subtraction cannot wrap.
    heardAtReport_ = taken - std::min(unheard, taken);
    reportedAt_ = at;
}

std::uint64_t HeardClock::heardBy(Clock::time_point now) {
    if (!reported_)
        return lastAnswer_;
    const Clock::duration since =
        std::clamp<Clock::duration>(now - reportedAt_, Clock::duration::zero(), kLongestInterpolation);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    const std::uint64_t moved =
        static_cast<std::uint64_t>(micros) * static_cast<std::uint64_t>(rate_) / 1000000u;
    // A new report may lie behind the estimate; the answer then holds still.
    lastAnswer_ = std::max(lastAnswer_, heardAtReport_ + moved);
    return lastAnswer_;
}

} // namespace lumenaudio
