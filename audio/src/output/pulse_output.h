// Sound through PulseAudio: one playback (the server's pa_stream) on the
// engine's threaded main loop.
// The volume is the sink input's volume, so a change is heard at once.
//
// The server holds a large buffer (kBufferLength): a busy machine may keep
// the output thread from running for a long while without a dropout, and a
// short network freeze is carried over. The sink, when nothing else plays,
// runs at the latency this buffer asks for (about a second) and takes that
// much ahead whenever it wakes, from the first moment of play on; what is
// missing then is rendered as silence and only mended if a rewind comes in
// time, which a busy server's does not. So the playback starts corked and
// plays once kStartFill, more than that second, is in the buffer (or the
// last frame was written); a station's burst on connect and the download's
// own prebuffering hold that much already, so the first sound is not later
// for it. After an underrun the server resumes as soon as kPrebuffer is
// back: with the start fill as its prebuffer, PipeWire's server left gaps
// of 45-70 ms now and then on a busy machine. The server asks for more
// only when kRequestSize is free: the output thread
// sleeps until that request (write() waits on it, not on a timer) and then
// fills it in one go, a few times a second. abort() drops what the server
// holds, so a stop is silent at once. Heard positions come from the
// server's timing reports (read index and latency, see HeardClock),
// requested every kTimingRefresh while the position is asked for (only
// while an event waits to be heard); a report wakes a waiting write(), so
// the writer plans its next wake from the fresh position.
#pragma once

#include "output/audio_output.h"
#include "output/heard_clock.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

struct pa_operation;
struct pa_stream;

namespace lumenaudio {

class PulseContext;

class PulseOutput final : public AudioOutput {
public:
    static constexpr std::chrono::milliseconds kBufferLength{2000};
    static constexpr std::chrono::milliseconds kStartFill{1500};
    static constexpr std::chrono::milliseconds kPrebuffer{100};
    static constexpr std::chrono::milliseconds kRequestSize{500};
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};
    // How often the played position is re-synchronised with the server;
    // in between it moves on in real time (HeardClock).
    static constexpr std::chrono::milliseconds kTimingRefresh{500};

    static std::unique_ptr<PulseOutput> open(std::shared_ptr<PulseContext> pulse, int rate, float volume);
    ~PulseOutput() override;

    std::optional<std::size_t> write(const float *interleaved, std::size_t frames,
                                     Clock::time_point wakeBy) override;
    std::uint64_t playedFrames() override;
    std::uint64_t bufferedFrames() override;
    void finishWriting() override;
    void drain() override;
    void setVolume(float volume) override;
    void abort() override;

private:
    PulseOutput(std::shared_ptr<PulseContext> pulse, int rate);
    bool usableLocked() const;
    std::uint64_t bufferedFramesLocked() const;
    // Uncorks the playback, once.
    void startLocked();
    void refreshTimingLocked();
    enum class Change { Writable, State, PositionReported };
    enum class Wake { TimedOut, Changed, PositionReported };
    // On the main loop thread (abort(): any thread): records that the
    // playback changed and wakes a waiting write().
    void notePlaybackChange(Change change);
    // Waits until notePlaybackChange() or wakeBy; PositionReported when a
    // timing report came since the last look.
    Wake waitForPlaybackChange(Clock::time_point wakeBy);

    static void onPlaybackChange(pa_stream *playback, void *self);
    static void onWritable(pa_stream *playback, std::size_t bytes, void *self);
    static void onDrained(pa_stream *playback, int success, void *self);
    static void onTimingInfo(pa_stream *playback, int success, void *self);

    std::shared_ptr<PulseContext> pulse_;
    const int rate_;
    pa_stream *playback_ = nullptr;
    // All below are guarded by the main loop lock.
    bool aborted_ = false;
    bool drained_ = false;
    bool startPending_ = true; // corked until kStartFill is written
    std::uint64_t written_ = 0;
    std::chrono::steady_clock::time_point lastTimingRequest_{};
    pa_operation *timingRequest_ = nullptr; // the one outstanding, cancelled with the playback
    HeardClock heard_;

    // A write request, state change or abort since the writer last looked;
    // its own lock, so the writer waits without holding the main loop.
    std::mutex changeMutex_;
    std::condition_variable changeWake_;
    bool changed_ = false;          // guarded by changeMutex_
    bool positionReported_ = false; // guarded by changeMutex_
};

} // namespace lumenaudio
