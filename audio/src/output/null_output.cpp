/*
 * Simulates a playing device with a clock alone: frames count as played as real time passes, up to
 * the number written. Writers wait until the unplayed part has shrunk to the lead, which gives
 * them real-time pace. The mutex guards the counters, and an abort wakes the waits and stays in
 * force.
 */
#include "output/null_output.h"

#include <algorithm>

namespace lumenaudio {

NullOutput::NullOutput(int rate) : rate_(rate) {}

// The caller holds mutex_.
std::uint64_t NullOutput::playedLocked(Clock::time_point now) const {
    if (written_ == 0)
        return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - clockStart_).count();
    const std::uint64_t frames =
        clockFrame_ + static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed)) *
                          static_cast<std::uint64_t>(rate_) / 1000000u;
    return std::min(frames, written_);
}

NullOutput::Clock::time_point NullOutput::timeOfFrame(std::uint64_t frame) const {
    const std::uint64_t ahead = frame > clockFrame_ ? frame - clockFrame_ : 0;
    return clockStart_ + std::chrono::microseconds(ahead * 1000000u / static_cast<std::uint64_t>(rate_));
}

std::optional<std::size_t> NullOutput::write(const float *, std::size_t frames, Clock::time_point wakeBy) {
    std::unique_lock<std::mutex> lock(mutex_);
    // At 48000 frames/s the 50 ms lead is 2400 frames.
    const std::uint64_t lead = static_cast<std::uint64_t>(rate_) * kLead.count() / 1000;
    // Room once no more than the lead is left unplayed.
    const Clock::time_point roomAt = timeOfFrame(written_ > lead ? written_ - lead : 0);
    aborted_.wait_until(lock, std::min(roomAt, wakeBy), [this] { return abort_; });
    if (abort_)
        return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (now < roomAt)
        return 0;
    // Everything written has been played, or this is the first write. Without a new anchor, the
    // idle time would count as playback of the new frames.
    if (playedLocked(now) >= written_) {
        clockFrame_ = written_;
        clockStart_ = now;
    }
    written_ += frames;
    return frames;
}

std::uint64_t NullOutput::playedFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playedLocked(Clock::now());
}

std::uint64_t NullOutput::bufferedFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_ - std::min(playedLocked(Clock::now()), written_);
}

void NullOutput::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex, so abort() can get in and end it.
    aborted_.wait_until(lock, timeOfFrame(written_), [this] { return abort_; });
}

void NullOutput::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    abort_ = true;
    aborted_.notify_all();
}

} // namespace lumenaudio
