// Where decoded audio goes: interleaved stereo float at the engine's rate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumenaudio {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Hands frames over, waiting while the device has no room (this is what
    // paces playback). False once the device failed or abort() was called.
    virtual bool write(const float *interleaved, std::size_t frames) = 0;
    // Frames the listener has heard so far (device latency counted).
    virtual std::uint64_t playedFrames() = 0;
    // Waits until everything written has been heard (or abort).
    virtual void drain() = 0;
    // Linear volume 0..1, applied at once.
    virtual void setVolume(float volume) = 0;
    // Ends every wait; safe from any thread.
    virtual void abort() = 0;
};

} // namespace lumenaudio
