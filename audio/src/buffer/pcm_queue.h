// Decoded audio on its way from the decoder thread to the output thread:
// interleaved stereo float at the device rate, in a bounded queue.
#pragma once

#include "buffer/stream_event.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace lumenaudio {

// Decoded audio is interleaved stereo from the resampler on.
constexpr int kOutputChannels = 2;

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

// Both sides wake in batches, not per chunk: a decoder that found the queue
// full goes on once kRefillChunks have been taken, a reader takes all that
// is queued at once and may ask to wake only once several chunks are there.
class PcmQueue {
public:
    static constexpr std::size_t kMaxChunks = 16;
    static constexpr std::size_t kRefillChunks = kMaxChunks / 2;

    // Waits while the queue is full. Returns false after abort().
    bool push(PcmChunk chunk);
    // Waits up to timeout until at least `wanted` chunks (at most
    // kMaxChunks) are held, or the last chunk of the stream is; then, or on
    // time-out, takes every chunk held, in order, in one go. Empty when none
    // came, or after abort().
    template <typename Duration> std::vector<PcmChunk> popAll(Duration timeout, std::size_t wanted = 1) {
        std::vector<PcmChunk> taken;
        bool wakeWriter = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            readerWants_ = std::clamp<std::size_t>(wanted, 1, kMaxChunks);
            chunkAdded_.wait_for(lock, timeout, [this] { return aborted_ || readerSatisfiedLocked(); });
            readerWants_ = 0;
            if (aborted_)
                return taken;
            taken.reserve(chunks_.size());
            std::move(chunks_.begin(), chunks_.end(), std::back_inserter(taken));
            chunks_.clear();
            wakeWriter = writerWaits_ && !taken.empty();
        }
        // Outside the lock, so the writer does not wake only to wait for it.
        if (wakeWriter)
            roomFreed_.notify_all();
        return taken;
    }
    void abort();

private:
    bool readerSatisfiedLocked() const {
        return chunks_.size() >= readerWants_ || (!chunks_.empty() && chunks_.back().endOfStream);
    }

    std::mutex mutex_;
    std::condition_variable chunkAdded_; // the reader's wait
    std::condition_variable roomFreed_;  // the writer's wait
    std::deque<PcmChunk> chunks_;
    std::size_t readerWants_ = 0; // chunks a waiting reader wants; 0 = none waits
    bool writerWaits_ = false;
    bool aborted_ = false;
};

} // namespace lumenaudio
