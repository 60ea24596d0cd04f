// The "no sound" device: takes audio at real-time pace and discards it.
#pragma once

#include "output/audio_output.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumenaudio {

class NullOutput final : public AudioOutput {
public:
    // How far writing may run ahead of the real-time clock.
    static constexpr std::chrono::milliseconds kLead{50};

    explicit NullOutput(int rate);

    std::optional<std::size_t> write(const float *interleaved, std::size_t frames,
                                     Clock::time_point wakeBy) override;
    std::uint64_t playedFrames() override;
    std::uint64_t bufferedFrames() override;
    void drain() override;
    void setVolume(float) override {}
    void abort() override;

private:
    std::uint64_t playedLocked(Clock::time_point now) const;
    Clock::time_point timeOfFrame(std::uint64_t frame) const;

    const int rate_;
    std::mutex mutex_;
    std::condition_variable aborted_;
    bool abort_ = false;
    std::uint64_t written_ = 0;
    // Playback runs from clockFrame_ at clockStart_ in real time; it is
    // re-anchored after the writer fell behind (an underrun).
    std::uint64_t clockFrame_ = 0;
    Clock::time_point clockStart_{};
};

} // namespace lumenaudio
