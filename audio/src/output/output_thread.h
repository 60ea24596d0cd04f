// The output thread: plays the decoded audio and reports each stream event
// when the listener hears it, that is when the output's played position
// (device latency counted) reaches the frame the event is tied to; and the
// end, once the last frame has been heard.
#pragma once

#include "core/joining_thread.h"
#include "core/stream_event.h"
#include "decoder/pcm_queue.h"
#include "output/audio_output.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

namespace lumenaudio {

class OutputThread {
public:
    // How often events are checked while no audio arrives.
    static constexpr std::chrono::milliseconds kIdleCheck{20};

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onHeard(const StreamEvent &event) = 0;
        // The last frame was heard, or the device failed. Called once.
        virtual void onPlayedToEnd() = 0;
    };

    OutputThread(PcmQueue &queue, std::unique_ptr<AudioOutput> output, Listener &listener);
    ~OutputThread();

    OutputThread(const OutputThread &) = delete;
    OutputThread &operator=(const OutputThread &) = delete;

    void start();
    void setVolume(float volume);
    void stop();

private:
    struct PendingEvent {
        std::uint64_t frame;
        StreamEvent event;
    };

    void run();
    void reportHeard(std::uint64_t playedFrame);
    bool play(const PcmChunk &chunk);

    PcmQueue &queue_;
    std::unique_ptr<AudioOutput> output_;
    Listener &listener_;
    std::atomic<bool> stop_{false};
    std::deque<PendingEvent> pending_; // output thread only
    std::uint64_t written_ = 0;        // output thread only
    JoiningThread thread_;
};

} // namespace lumenaudio
