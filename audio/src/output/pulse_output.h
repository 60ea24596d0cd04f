// Playback through a PulseAudio stream on the engine's threaded main loop.
// The volume is the sink input's volume, so a change is heard at once; the
// server-side buffer is kTargetLatency: large enough that a busy machine may
// keep the output thread from running for a while without a dropout, and
// that the thread wakes only a few times a second. Heard positions come from
// the stream's timing (pa_stream_get_time), which counts this latency.
#pragma once

#include "output/audio_output.h"

#include <chrono>
#include <memory>

struct pa_stream;

namespace lumenaudio {

class PulseContext;

class PulseOutput final : public AudioOutput {
public:
    static constexpr std::chrono::milliseconds kTargetLatency{500};
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};
    // How often the played position is re-synchronised with the server;
    // in between the library interpolates it.
    static constexpr std::chrono::milliseconds kTimingRefresh{500};

    static std::unique_ptr<PulseOutput> open(std::shared_ptr<PulseContext> pulse, int rate, float volume);
    ~PulseOutput() override;

    bool write(const float *interleaved, std::size_t frames) override;
    std::uint64_t playedFrames() override;
    void drain() override;
    void setVolume(float volume) override;
    void abort() override;

private:
    PulseOutput(std::shared_ptr<PulseContext> pulse, int rate);
    bool usableLocked() const;
    void refreshTimingLocked();

    static void onStreamChange(pa_stream *stream, void *self);
    static void onWritable(pa_stream *stream, std::size_t bytes, void *self);
    static void onDrained(pa_stream *stream, int success, void *self);

    std::shared_ptr<PulseContext> pulse_;
    const int rate_;
    pa_stream *stream_ = nullptr;
    // All below are guarded by the main loop lock.
    bool aborted_ = false;
    bool drained_ = false;
    std::uint64_t written_ = 0;
    std::chrono::steady_clock::time_point lastTimingRequest_{};
};

} // namespace lumenaudio
