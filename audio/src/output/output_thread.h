// The output thread: plays the decoded audio and reports each stream event
// when the listener hears it, that is when the output's played position
// (device latency counted) reaches the frame the event is tied to; and the
// end, once the last frame has been heard.
//
// It sleeps until the device wants more audio, the next event is due to be
// heard or decoded audio arrives (a few chunks at a time while the device
// holds plenty), whichever comes first, and writes what the queue holds in
// one go: with a large device buffer it wakes a few times a second, and
// events still fire on time.
#pragma once

#include "util/joining_thread.h"
#include "buffer/stream_event.h"
#include "buffer/pcm_queue.h"
#include "output/audio_output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumenaudio {

class OutputThread {
public:
    using Clock = AudioOutput::Clock;

    // Longest sleep while waiting for audio with no event due; only stop()
    // without an aborted queue needs it to end.
    static constexpr std::chrono::milliseconds kIdleWait{500};
    // With this much waiting in the device's buffer, the thread takes what
    // is queued without waiting, and with nothing queued waits for a few
    // chunks (PcmQueue::kRefillChunks) before it writes again, instead of
    // waking for each one the decoder hands over.
    static constexpr std::chrono::milliseconds kBatchWhileAhead{1000};
    // Shortest sleep before an event is looked at again: the played
    // position may stand still (before the device starts, in an underrun).
    static constexpr std::chrono::milliseconds kMinEventWait{10};
    // How much longer than its audio the events before the end of the
    // stream may take to be heard before the output is drained regardless
    // (a device that has not started yet, one that stalled).
    static constexpr std::chrono::milliseconds kPlayOutSlack{1000};

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onHeard(const StreamEvent &event) = 0;
        // The last frame was heard, or the device failed. Called once.
        virtual void onPlayedToEnd() = 0;
    };

    OutputThread(PcmQueue &queue, std::unique_ptr<AudioOutput> output, int rate, Listener &listener);
    ~OutputThread();

    OutputThread(const OutputThread &) = delete;
    OutputThread &operator=(const OutputThread &) = delete;

    void start();
    void setVolume(float volume);
    void stop();
    // Audio written to the output that waits in the device's own buffer
    // (what the device has taken towards the listener not counted); any
    // thread.
    std::chrono::milliseconds aheadOfListener() const;

private:
    struct PendingEvent {
        std::uint64_t frame;
        StreamEvent event;
    };

    void run();
    void reportHeard(std::uint64_t playedFrame);
    // When the first pending event will be heard, as far as the played
    // position tells now; nullopt when none is pending.
    std::optional<Clock::time_point> nextEventDue(std::uint64_t playedFrame) const;
    Clock::duration durationOf(std::uint64_t frames) const;
    // Takes the next chunk and every one queued behind it into one batch,
    // written to the device in one go, and ties their events to frames;
    // false if none came.
    bool takeBatch(std::chrono::milliseconds wait, std::size_t wanted);
    // Waits until the last written frame is heard, reporting events on the way.
    void playOut();
    // Sleeps until then or stop().
    void sleepUntil(Clock::time_point then);

    PcmQueue &queue_;
    std::unique_ptr<AudioOutput> output_;
    const int rate_;
    Listener &listener_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> aheadFrames_{0}; // waiting in the device's buffer
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    // Output thread only.
    std::deque<PendingEvent> pending_;
    std::uint64_t written_ = 0;
    std::vector<float> batch_;  // being written
    std::size_t batchDone_ = 0; // frames of batch_ written
    bool batchEnds_ = false;    // batch_ ends the stream
    JoiningThread thread_;
};

} // namespace lumenaudio
