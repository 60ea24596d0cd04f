// The downloaded audio bytes as a decoder back-end reads them: the ICY
// metadata is already taken out, and byte positions count from the start of
// the audio. An interface, so the FFmpeg module reads the engine's download
// buffer without building the buffer's code in as well.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumenaudio {

class AudioBytes {
public:
    virtual ~AudioBytes() = default;

    // Waits until size bytes are there (or the download ended, or the stream
    // stops), then copies up to size bytes without taking them.
    virtual std::size_t peek(std::uint8_t *out, std::size_t size) = 0;
    // Waits for at least one byte, then takes up to size bytes. 0 once the
    // download ended and every byte was taken, or the stream stops.
    virtual std::size_t read(std::uint8_t *out, std::size_t size) = 0;
    // Bytes taken so far: the position of the next byte read().
    virtual std::uint64_t position() const = 0;
};

} // namespace lumenaudio
