/*
 * Serves peeks and reads from a replay buffer first and from the source after it. While keeping is
 * on, the buffer holds every byte taken from the source, from position 0, so rewind() just resets
 * position_. Passing the limit or calling stopKeeping() ends keeping for good.
 */
#include "decoder/backend_input.h"

#include <algorithm>
#include <cstring>

namespace lumenaudio {

void BackendInput::keepUpTo(std::size_t end) {
    while (kept_.size() < end) {
        const std::size_t had = kept_.size();
        kept_.resize(end);
        const std::size_t got = source_.read(kept_.data() + had, end - had);
        // A read may give fewer bytes than asked, so the unfilled tail is cut off and the loop
        // asks again.
        kept_.resize(had + got);
        if (got == 0)
            return;
    }
}

void BackendInput::dropKept() {
    kept_.clear();
    kept_.shrink_to_fit();
}

std::size_t BackendInput::peek(std::uint8_t *out, std::size_t size) {
    const std::uint64_t end = position_ + size;
    if (keeping_ && end <= kMaxKeptBytes)
        keepUpTo(static_cast<std::size_t>(end));
    std::size_t done = 0;
    if (position_ < kept_.size()) {
        done = std::min<std::size_t>(size, kept_.size() - static_cast<std::size_t>(position_));
        std::memcpy(out, kept_.data() + position_, done);
    }
    if (done < size && position_ + done >= kept_.size())
        done += source_.peek(out + done, size - done);
    return done;
}

std::size_t BackendInput::read(std::uint8_t *out, std::size_t size) {
    if (position_ >= end_) {
        endedEarly_ = true;
        return 0;
    }
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - position_));
    if (position_ < kept_.size()) {
        const std::size_t n = std::min<std::size_t>(size, kept_.size() - static_cast<std::size_t>(position_));
        std::memcpy(out, kept_.data() + position_, n);
        position_ += n;
        if (!keeping_ && position_ == kept_.size())
            dropKept();
        return n;
    }
    const std::size_t n = source_.read(out, size);
    if (keeping_) {
        if (kept_.size() + n <= kMaxKeptBytes) {
            kept_.insert(kept_.end(), out, out + n);
        } else {
            // With 500,000 bytes kept, 30,000 more would pass the 524,288 limit. A buffer with a
            // gap cannot be replayed, so all of it goes.
            keeping_ = false;
            overflowed_ = true;
            dropKept();
        }
    }
    position_ += n;
    return n;
}

bool BackendInput::rewind() {
    if (overflowed_ || !keeping_)
        return false;
    position_ = 0;
    return true;
}

void BackendInput::stopKeeping() {
    keeping_ = false;
    // After a peek of 4096 bytes and a read of 1000, 3096 remain that the source has already given
    // up; read() frees the buffer after the last one.
    if (position_ >= kept_.size())
        dropKept();
}

} // namespace lumenaudio
