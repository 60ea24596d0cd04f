// An output that outlives its sound server. When the device fails while
// playing (the PulseAudio server was stopped, killed or restarted, as on a
// package upgrade or a device change), it opens a new device every
// kRetryInterval until one opens or abort() is called, and goes on with the
// audio it was given. Meanwhile write() waits (past its wakeBy): the decoded audio waits in
// the PCM queue and the download pauses once its buffer is full, so the
// stream stays alive and nothing reports its end. The first frames on a new
// device are faded in, so playing again starts without a click.
#pragma once

#include "output/audio_output.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lumenaudio {

class ReattachingOutput final : public AudioOutput {
public:
    // Opens a device at the given volume; nullptr while none can be opened.
    using Opener = std::function<std::unique_ptr<AudioOutput>(float volume)>;

    static constexpr std::chrono::milliseconds kRetryInterval{400};
    static constexpr std::chrono::milliseconds kFadeIn{20};

    ReattachingOutput(std::unique_ptr<AudioOutput> first, Opener opener, int rate, float volume);

    // Output thread: write, playedFrames, finishWriting, drain. Any thread: setVolume, abort.
    std::optional<std::size_t> write(const float *interleaved, std::size_t frames,
                                     Clock::time_point wakeBy) override;
    std::uint64_t playedFrames() override;
    std::uint64_t bufferedFrames() override;
    void finishWriting() override;
    void drain() override;
    void setVolume(float volume) override;
    void abort() override;

private:
    std::shared_ptr<AudioOutput> currentDevice() const;
    std::optional<std::size_t> writeFadingIn(AudioOutput &device, const float *interleaved,
                                             std::size_t frames, Clock::time_point wakeBy);
    // Replaces the failed device; false once aborted.
    bool reattach();

    const Opener opener_;
    const std::size_t fadeFrames_;

    mutable std::mutex mutex_;
    std::condition_variable abortWake_;
    std::shared_ptr<AudioOutput> device_; // guarded by mutex_
    float volume_;                        // guarded by mutex_
    bool aborted_ = false;                // guarded by mutex_

    // Output thread only.
    std::uint64_t written_ = 0;            // frames accepted, over every device
    std::uint64_t framesBeforeDevice_ = 0; // of those, frames given to earlier devices
    std::size_t fadeDone_ = 0;             // frames of the fade-in already written; fadeFrames_ = none due
    std::vector<float> fadeBuffer_;
};

} // namespace lumenaudio
