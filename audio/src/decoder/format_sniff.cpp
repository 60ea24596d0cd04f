/*
 * Classifies a stream's first bytes by signature first and by a search for frame pairs second. An
 * ID3 tag is stepped over and the bytes behind it are classified by the same function. While the
 * answer is unsure, wantBytes tells the caller how many bytes to bring to the next call; nothing
 * is kept between calls.
 */
#include "decoder/format_sniff.h"

#include "decoder/frame_bitrate.h"
#include "decoder/id3v2_tag.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace lumenaudio {
namespace {

bool startsWith(const std::uint8_t *bytes, std::size_t size, const char *magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

// More bytes to look at, up to the limit; 0 when the limit is reached.
std::size_t grown(std::size_t size) {
    // Sizes double: 100 gives 4096, 4096 gives 8192, and 32768 gives 0, which ends the search.
    return size >= kMaxSniffBytes ? 0 : std::min(std::max(size * 2, kSniffFirstBytes), kMaxSniffBytes);
}

FormatSniff sniffFrames(const std::uint8_t *bytes, std::size_t size) {
    const std::optional<std::size_t> mpeg = firstMpegAudioFrame(bytes, size);
    const std::optional<std::size_t> adts = firstAdtsFrame(bytes, size);
    // The earlier pair wins, as a later one may be a chance match inside the other format's data.
    // They cannot tie: an ADTS header has zero layer bits, which the MPEG parser rejects.
    if (mpeg && (!adts || *mpeg < *adts))
        return {SniffedFormat::MpegAudio, 0};
    if (adts)
        return {SniffedFormat::Adts, 0};
    return {SniffedFormat::Unknown, grown(size)};
}

} // namespace

FormatSniff sniffFormat(const std::uint8_t *bytes, std::size_t size) {
    if (startsWith(bytes, size, "OggS"))
        return {SniffedFormat::Ogg, 0};
    if (startsWith(bytes, size, "fLaC"))
        return {SniffedFormat::Flac, 0};
    if (startsWith(bytes, size, "ID3")) {
        // A tag in front names MPEG audio, as a rule; the frames after it
        // tell for sure.
        if (size < kId3v2HeaderBytes)
            return {SniffedFormat::MpegAudio, kId3v2HeaderBytes};
        const std::optional<std::uint64_t> tagBytes = id3v2TagBytes(bytes, size);
        if (!tagBytes)
            return sniffFrames(bytes, size);
        // With 4096 bytes at hand, a 10000-byte tag asks for 14096. A 30000-byte tag would need
        // 34096, over the limit, so MPEG audio stands as the answer.
        if (*tagBytes >= size) {
            // The frames come after a tag longer than these bytes.
            const std::uint64_t want = *tagBytes + kSniffFirstBytes;
            return {SniffedFormat::MpegAudio, want <= kMaxSniffBytes ? static_cast<std::size_t>(want) : 0};
        }
        const auto tag = static_cast<std::size_t>(*tagBytes);
        FormatSniff after = sniffFormat(bytes + tag, size - tag);
        if (after.format == SniffedFormat::Unknown)
            after.format = SniffedFormat::MpegAudio;
        // The inner call counts from the end of the tag, so the tag is added back. With a
        // 1000-byte tag in 4096 bytes and no frames found, the remaining 3096 ask for 6192, which
        // becomes 7192.
        if (after.wantBytes != 0)
            after.wantBytes = tag + after.wantBytes <= kMaxSniffBytes ? tag + after.wantBytes : 0;
        return after;
    }
    return sniffFrames(bytes, size);
}

// chooseDemuxer() matches the MPEG and AAC names as labels; for Ogg and FLAC it relies on the
// signature.
const char *mediaTypeOf(SniffedFormat format) {
    switch (format) {
    case SniffedFormat::MpegAudio:
        return "audio/mpeg";
    case SniffedFormat::Adts:
        return "audio/aac";
    case SniffedFormat::Ogg:
        return "application/ogg";
    case SniffedFormat::Flac:
        return "audio/flac";
    case SniffedFormat::Unknown:
        break;
    }
    return "";
}

const char *nameOf(SniffedFormat format) {
    switch (format) {
    case SniffedFormat::MpegAudio:
        return "MPEG audio";
    case SniffedFormat::Adts:
        return "AAC (ADTS)";
    case SniffedFormat::Ogg:
        return "Ogg";
    case SniffedFormat::Flac:
        return "FLAC";
    case SniffedFormat::Unknown:
        break;
    }
    return "unknown";
}

} // namespace lumenaudio
