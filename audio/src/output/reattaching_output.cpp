/*
 * Passes playback on to a current output device and puts a new one in its place when a write
 * fails. write() drives this: it hands frames to the device, and on failure calls reattach(),
 * which blocks until a device opens or abort() is called. The mutex guards the device pointer, the
 * volume and the abort flag, but is released around calls into a device or the opener, so
 * setVolume() and abort() need not wait for them. The frame counters and fade state have no lock
 * and belong to the output thread.
 */
#include "output/reattaching_output.h"

#include "util/log.h"
#include "buffer/pcm_queue.h"

#include <algorithm>

namespace lumenaudio {

// fadeFrames_ is the fade's length in frames: at 44100 Hz, 44100 * 20 / 1000 = 882. fadeDone_
// starts at that full length, so the first device plays without a fade.
ReattachingOutput::ReattachingOutput(std::unique_ptr<AudioOutput> first, Opener opener, int rate,
                                     float volume)
    : opener_(std::move(opener)),
      fadeFrames_(static_cast<std::size_t>(rate) * static_cast<std::size_t>(kFadeIn.count()) / 1000),
      device_(std::move(first)), volume_(volume), fadeDone_(fadeFrames_) {}

std::shared_ptr<AudioOutput> ReattachingOutput::currentDevice() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The shared pointer keeps the device alive for the caller even if reattach() drops it
    // meanwhile.
    return aborted_ ? nullptr : device_;
}

std::optional<std::size_t> ReattachingOutput::write(const float *interleaved, std::size_t frames,
                                                    Clock::time_point wakeBy) {
    for (;;) {
        const std::shared_ptr<AudioOutput> device = currentDevice();
        if (!device)
            return std::nullopt;
        if (const std::optional<std::size_t> taken = writeFadingIn(*device, interleaved, frames, wakeBy)) {
            written_ += *taken;
            return taken;
        }
        // The device failed: what it had not yet played is lost with it,
        // and the new device starts with these frames.
        if (!reattach())
            return std::nullopt;
    }
}

std::optional<std::size_t> ReattachingOutput::writeFadingIn(AudioOutput &device, const float *interleaved,
                                                            std::size_t frames, Clock::time_point wakeBy) {
    // With 882 frames due and 1000 offered, only 882 go out in this call; the caller sees the
    // smaller count and offers the rest again.
    const std::size_t fading = std::min(frames, fadeFrames_ - fadeDone_);
    if (fading == 0)
        return device.write(interleaved, frames, wakeBy);
    fadeBuffer_.assign(interleaved, interleaved + fading * kOutputChannels);
    for (std::size_t frame = 0; frame < fading; ++frame) {
        // Counting from fadeDone_ lets the ramp go on across partial writes. For 882 frames it
        // runs from 1/883 to 882/883.
        const float gain = static_cast<float>(fadeDone_ + frame + 1) / static_cast<float>(fadeFrames_ + 1);
        for (int channel = 0; channel < kOutputChannels; ++channel)
            fadeBuffer_[frame * kOutputChannels + static_cast<std::size_t>(channel)] *= gain;
    }
    const std::optional<std::size_t> taken = device.write(fadeBuffer_.data(), fading, wakeBy);
    if (taken)
        fadeDone_ += *taken;
    return taken;
}

bool ReattachingOutput::reattach() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (aborted_)
        return false; // the write failed because of abort(), not the device
    std::shared_ptr<AudioOutput> failed = std::move(device_);
    lock.unlock();
    failed.reset(); // closes the dead device before a new one opens
    logDebug("output device lost: reopening every %lld ms", static_cast<long long>(kRetryInterval.count()));
    lock.lock();
    while (!aborted_) {
        const float volume = volume_;
        lock.unlock();
        std::shared_ptr<AudioOutput> opened = opener_(volume);
        lock.lock();
        if (opened) {
            if (aborted_)
                break;
            device_ = std::move(opened);
            // Everything accepted so far counts as played from here on, including what the old
            // device lost, so the position does not stay behind by the lost frames.
            framesBeforeDevice_ = written_;
            fadeDone_ = 0;
            logDebug("output device reopened");
            return true;
        }
        // The predicate ends the wait early on abort() and ignores spurious wakeups.
        abortWake_.wait_for(lock, kRetryInterval, [this] { return aborted_; });
    }
    return false;
}

std::uint64_t ReattachingOutput::playedFrames() {
    const std::shared_ptr<AudioOutput> device = currentDevice();
    const std::uint64_t played = framesBeforeDevice_ + (device ? device->playedFrames() : 0);
    return std::min(played, written_);
}

std::uint64_t ReattachingOutput::bufferedFrames() {
    const std::shared_ptr<AudioOutput> device = currentDevice();
    return device ? device->bufferedFrames() : 0;
}

void ReattachingOutput::finishWriting() {
    if (const std::shared_ptr<AudioOutput> device = currentDevice())
        device->finishWriting();
}

void ReattachingOutput::drain() {
    if (const std::shared_ptr<AudioOutput> device = currentDevice())
        device->drain();
}

void ReattachingOutput::setVolume(float volume) {
    std::shared_ptr<AudioOutput> device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        volume_ = volume;
        device = device_;
    }
    if (device)
        device->setVolume(volume);
}

void ReattachingOutput::abort() {
    std::shared_ptr<AudioOutput> device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        device = device_;
    }
    abortWake_.notify_all();
    if (device)
        device->abort();
}

} // namespace lumenaudio
