// Decoded audio on its way from the decoder thread to the output thread:
// interleaved stereo float at the device rate, in a bounded queue.
#pragma once

#include "core/stream_event.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace lumenaudio {

// A stream event tied to a frame of a chunk.
struct ChunkEvent {
    std::size_t frame; // offset in the chunk
    StreamEvent event;
};

struct PcmChunk {
    // Decoded audio is handed on in pieces of about this many frames, so
    // the threads after the decoder wake a few times a second, not per
    // codec frame.
    static constexpr std::size_t kTargetFrames = 4096;

    std::vector<float> samples;     // interleaved, kOutputChannels per frame
    std::vector<ChunkEvent> events; // in frame order
    bool endOfStream = false;       // no more audio follows
};

class PcmQueue {
public:
    static constexpr std::size_t kMaxChunks = 8;

    // Waits while the queue is full. Returns false after abort().
    bool push(PcmChunk chunk);
    // Waits up to timeout for a chunk; nullopt on time-out or after abort().
    template <typename Duration>
    std::optional<PcmChunk> pop(Duration timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return aborted_ || !chunks_.empty(); });
        if (aborted_ || chunks_.empty())
            return std::nullopt;
        PcmChunk chunk = std::move(chunks_.front());
        chunks_.pop_front();
        changed_.notify_all();
        return chunk;
    }
    void abort();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PcmChunk> chunks_;
    bool aborted_ = false;
};

} // namespace lumenaudio
