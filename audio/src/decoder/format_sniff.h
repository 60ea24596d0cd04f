// What a stream's first bytes are, whatever its Content-Type says: a
// signature at the start (Ogg, FLAC; an ID3 tag, and what follows it), or
// MPEG audio or AAC (ADTS) frames, each confirmed by a second frame header
// where the first one's length says. Frames are looked for anywhere in the
// bytes: a radio stream joined mid-frame starts with the end of a frame.
// Servers label streams wrongly (MP3 as audio/aacp, octet-stream or
// text/html), so the bytes decide and the label does not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumenaudio {

enum class SniffedFormat { Unknown, MpegAudio, Adts, Ogg, Flac };

struct FormatSniff {
    SniffedFormat format = SniffedFormat::Unknown;
    // The bytes ended before the answer was sure (no frame pair yet, or an
    // ID3 tag longer than the bytes): this many bytes from the start would
    // tell more; format is then the best guess. 0: the answer stands.
    std::size_t wantBytes = 0;
};

// The first look takes this many bytes (both back-ends read as many to find
// a bitrate); a look that is not sure grows up to kMaxSniffBytes, which
// holds two of the longest ADTS frames after a partial one.
constexpr std::size_t kSniffFirstBytes = 4096;
constexpr std::size_t kMaxSniffBytes = 32 * 1024;

FormatSniff sniffFormat(const std::uint8_t *bytes, std::size_t size);

// The media type that names a sniffed format to a back-end; "" for Unknown.
const char *mediaTypeOf(SniffedFormat format);
const char *nameOf(SniffedFormat format);

} // namespace lumenaudio
