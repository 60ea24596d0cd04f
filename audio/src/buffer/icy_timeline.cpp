/*
 * Queues metadata texts under one mutex, merged or appended at the back and taken from the front.
 * Positions must be added in rising order, since takeUpTo() stops at the first later entry.
 */
#include "buffer/icy_timeline.h"

namespace lumenaudio {

void IcyTimeline::add(std::uint64_t audioPosition, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With an entry at 10000, a block at 12047 replaces its text and one at 12048 is queued anew.
    // A replaced entry keeps its old position, so steady changes cannot push it back forever.
    const bool close = !pending_.empty() && audioPosition < pending_.back().position + kMinSpacingBytes;
    if (close || pending_.size() >= kMaxPending) {
        pending_.back().text = std::move(text);
        return;
    }
    pending_.push_back(Entry{audioPosition, std::move(text)});
}

std::vector<std::string> IcyTimeline::takeUpTo(std::uint64_t position) {
    std::vector<std::string> due;
    std::lock_guard<std::mutex> lock(mutex_);
    while (!pending_.empty() && pending_.front().position <= position) {
        due.push_back(std::move(pending_.front().text));
        pending_.pop_front();
    }
    return due;
}

std::vector<std::string> IcyTimeline::takeAll() {
    std::vector<std::string> due;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry &entry : pending_)
        due.push_back(std::move(entry.text));
    pending_.clear();
    return due;
}

} // namespace lumenaudio
