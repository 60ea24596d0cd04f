/*
 * Cuts a body that arrives in arbitrary pieces into audio and metadata with a three-state machine.
 * feed goes from Audio to Length to Block and back, and keeps the state and the remaining counts
 * between calls, so a boundary may fall anywhere in a piece. The bytes must come in order and
 * without gaps, or audio would be read as a length.
 */
#include "input/icy_filter.h"

#include <algorithm>

namespace lumenaudio {

IcyFilter::IcyFilter(std::uint64_t metaint) : metaint_(metaint), audioLeft_(metaint) {
    block_.reserve(kMaxBlockBytes);
}

bool IcyFilter::feed(const std::uint8_t *data, std::size_t size, Sink &sink) {
    if (metaint_ == 0) {
        audioBytes_ += size;
        return size == 0 || sink.onAudio(data, size);
    }
    std::size_t at = 0;
    while (at < size) {
        switch (state_) {
        case State::Audio: {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(audioLeft_, size - at));
            audioBytes_ += n;
            audioLeft_ -= n;
            if (!sink.onAudio(data + at, n))
                return false;
            at += n;
            if (audioLeft_ == 0)
                state_ = State::Length;
            break;
        }
        case State::Length:
            // A length byte of 3 announces 48 bytes; 0 means no block, so audio resumes at once.
            blockLeft_ = static_cast<std::size_t>(data[at++]) * kBlockUnit;
            block_.clear();
            if (blockLeft_ == 0) {
                audioLeft_ = metaint_;
                state_ = State::Audio;
            } else {
                state_ = State::Block;
            }
            break;
        case State::Block: {
            const std::size_t n = std::min(blockLeft_, size - at);
            block_.append(reinterpret_cast<const char *>(data + at), n);
            blockLeft_ -= n;
            at += n;
            if (blockLeft_ == 0) {
                // Without a NUL, find gives npos and substr keeps the whole block.
                const std::size_t end = block_.find('\0');
                sink.onMetadata(audioBytes_, block_.substr(0, end));
                audioLeft_ = metaint_;
                state_ = State::Audio;
            }
            break;
        }
        }
    }
    return true;
}

} // namespace lumenaudio
