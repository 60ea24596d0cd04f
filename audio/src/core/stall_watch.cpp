/*
 * Keeps recent arrivals in a ring of 250 ms slots and compares their rate with what playing takes.
 * Arrivals and questions share one clock, and a slot is cleared only when a newer arrival lands in
 * it, so old slots must be filtered out when summing.
 */
#include "core/stall_watch.h"

#include <algorithm>

namespace lumenaudio {

std::int64_t StallWatch::slotOf(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() /
           kSlotLength.count();
}

void StallWatch::add(std::size_t size, Clock::time_point now) {
    if (!firstArrival_)
        firstArrival_ = now;
    const std::int64_t index = slotOf(now);
    Slot &slot = slots_[static_cast<std::size_t>(index) % kSlots];
    // With 20 slots, index 45 lands on the place index 25 used; the mismatch discards bytes that
    // are 5 s old.
    if (slot.index != index)
        slot = Slot{index, 0};
    slot.bytes += size;
}

std::size_t StallWatch::bytesInWindow(Clock::time_point now) const {
    const std::int64_t newest = slotOf(now);
    std::size_t bytes = 0;
    for (const Slot &slot : slots_) {
        if (slot.index > newest - static_cast<std::int64_t>(kSlots) && slot.index <= newest)
            bytes += slot.bytes;
    }
    return bytes;
}

StallWatch::Clock::duration StallWatch::starvedFor(Clock::time_point now) const {
    return starvedSince_ ? now - *starvedSince_ : Clock::duration::zero();
}

bool StallWatch::stalled(Clock::duration ahead, double neededBytesPerSecond, Clock::time_point now) {
    if (ahead >= kFedAgainAt || (!starvedSince_ && ahead >= kStarvedBelow)) {
        starvedSince_.reset();
        return false;
    }
    if (!starvedSince_)
        starvedSince_ = now;
    if (starvedFor(now) < kStarvedFor)
        return false;
    // A stream younger than the window is judged by the time it has had.
    Clock::duration span = kWindow;
    if (firstArrival_)
        span = std::clamp<Clock::duration>(now - *firstArrival_, kStarvedFor, kWindow);
    // At 128 kbit/s playing takes 16000 byte/s, so 5 s that brought fewer than 20000 bytes (4000
    // byte/s) count as stalled.
    const double arrived =
        static_cast<double>(bytesInWindow(now)) / std::chrono::duration<double>(span).count();
    return arrived < kLowShare * neededBytesPerSecond;
}

} // namespace lumenaudio
