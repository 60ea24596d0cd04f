/*
 * Holds the writer's side of the queue and the abort that ends both sides' waits.
 */
#include "buffer/pcm_queue.h"

namespace lumenaudio {

bool PcmQueue::push(PcmChunk chunk) {
    bool wakeReader = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (chunks_.size() >= kMaxChunks) {
            writerWaits_ = true;
            // Once 16 chunks are held, the writer sleeps until at most 8 are left, not just until
            // one is taken.
            roomFreed_.wait(lock,
                            [this] { return aborted_ || chunks_.size() <= kMaxChunks - kRefillChunks; });
            writerWaits_ = false;
        }
        if (aborted_)
            return false;
        chunks_.push_back(std::move(chunk));
        // Evaluated under the lock, where readerWants_ is stable; an end-of-stream chunk wakes the
        // reader even if it wanted more.
        wakeReader = readerWants_ > 0 && readerSatisfiedLocked();
    }
    // Outside the lock, so the reader does not wake only to wait for it.
    if (wakeReader)
        chunkAdded_.notify_all();
    return true;
}

void PcmQueue::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    chunkAdded_.notify_all();
    roomFreed_.notify_all();
}

} // namespace lumenaudio
