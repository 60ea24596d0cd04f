// The audio bytes as the decoder thread hands them to a back-end.
//
// While the format is sought, what is taken from the download buffer is
// kept: a look ahead may reach beyond what the buffer holds, and a second
// back-end may start again from the first byte when the first could not
// open the stream. Once a back-end is open nothing more is kept; what was
// kept is read first, then freed.
//
// While decoding, the bytes end for the back-end where the decoder thread
// says (endAt): bytes that go on decoding to no sound at all are no audio
// the back-end knows (a station that switched formats), and the stream
// ends instead of playing silence.
//
// Decoder thread only.
#pragma once

#include "decoder/audio_bytes.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace lumenaudio {

class BackendInput final : public AudioBytes {
public:
    // At most this many bytes are kept: a back-end that read more than
    // that (both search 256 KB at most) leaves nothing to start again from.
    static constexpr std::size_t kMaxKeptBytes = 512 * 1024;

    explicit BackendInput(AudioBytes &source) : source_(source) {}

    std::size_t peek(std::uint8_t *out, std::size_t size) override;
    std::size_t read(std::uint8_t *out, std::size_t size) override;
    std::uint64_t position() const override { return position_; }

    // Back to the first byte; false when more was read than could be kept.
    bool rewind();
    // The bytes kept, from the first one on.
    const std::vector<std::uint8_t> &kept() const { return kept_; }
    // Keeps no more bytes (a back-end is open).
    void stopKeeping();

    // The bytes end at this position for the back-end: read() gives none
    // beyond it.
    void endAt(std::uint64_t position) { end_ = position; }
    // A read met that end while the source had more.
    bool endedEarly() const { return endedEarly_; }

private:
    // Takes bytes from the source into kept_ until it holds end bytes, or
    // the source ended.
    void keepUpTo(std::size_t end);
    void dropKept();

    AudioBytes &source_;
    std::vector<std::uint8_t> kept_; // the bytes from position 0 on
    std::uint64_t position_ = 0;
    std::uint64_t end_ = std::numeric_limits<std::uint64_t>::max();
    bool keeping_ = true;
    bool overflowed_ = false; // more was read than kept: no rewind
    bool endedEarly_ = false;
};

} // namespace lumenaudio
