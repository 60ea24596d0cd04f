// Where decoded audio goes: interleaved stereo float at the engine's rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumenaudio {

class AudioOutput {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~AudioOutput() = default;

    // Hands over as many of the frames as the device has room for, waiting
    // for room until wakeBy at the latest (this is what paces playback).
    // Returns the number of frames taken; 0 when wakeBy came first, or when
    // the device has news of the played position while none were taken (so
    // the caller may plan its next wake again); nullopt once the device
    // failed or abort() was called.
    virtual std::optional<std::size_t> write(const float *interleaved, std::size_t frames,
                                             Clock::time_point wakeBy) = 0;
    // Frames the listener has heard so far (device latency counted).
    virtual std::uint64_t playedFrames() = 0;
    // Frames written that wait in the device's own buffer, not yet taken
    // towards the listener: what carries playback over a late writer. Less
    // than written minus heard by the device latency (a sound server may
    // take a second or more ahead of the listener).
    virtual std::uint64_t bufferedFrames() = 0;
    // The last frame was written: a device that waits for a fill before it
    // starts playing starts with what it has.
    virtual void finishWriting() {}
    // Waits until everything written has been heard (or abort).
    virtual void drain() = 0;
    // Linear volume 0..1, applied at once.
    virtual void setVolume(float volume) = 0;
    // Ends every wait and silences what the device still holds; safe from
    // any thread.
    virtual void abort() = 0;
};

} // namespace lumenaudio
