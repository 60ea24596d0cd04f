/*
 * One condition variable serves both the wait for room and the wait for a chunk, so every change
 * notifies all waiters; abort() is final.
 */
#include "decoder/pcm_queue.h"

namespace lumenaudio {

bool PcmQueue::push(PcmChunk chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return aborted_ || chunks_.size() < kMaxChunks; });
    if (aborted_)
        return false;
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
    return true;
}

void PcmQueue::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    changed_.notify_all();
}

} // namespace lumenaudio
