#include "buffer/pcm_queue.h"

namespace lumenaudio {

bool PcmQueue::push(PcmChunk chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (chunks_.size() >= kMaxChunks) {
        writerWaits_ = true;
        roomFreed_.wait(lock, [this] { return aborted_ || chunks_.size() <= kMaxChunks - kRefillChunks; });
        writerWaits_ = false;
    }
    if (aborted_)
        return false;
    chunks_.push_back(std::move(chunk));
    if (readerWants_ > 0 && readerSatisfiedLocked())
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
