// The download buffer as the audio bytes a decoder back-end reads.
#pragma once

#include "buffer/ring_buffer.h"
#include "decoder/audio_bytes.h"

namespace lumenaudio {

class RingAudioBytes final : public AudioBytes {
public:
    explicit RingAudioBytes(RingBuffer &ring) : ring_(ring) {}

    std::size_t peek(std::uint8_t *out, std::size_t size) override { return ring_.peek(out, size); }
    std::size_t read(std::uint8_t *out, std::size_t size) override { return ring_.read(out, size); }
    std::uint64_t position() const override { return ring_.totalRead(); }

private:
    RingBuffer &ring_;
};

} // namespace lumenaudio
