#include "decoder/format_sniff.h"

#include "decoder/frame_bitrate.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace lumenaudio {
namespace {

constexpr std::size_t kId3HeaderBytes = 10;
constexpr std::uint8_t kId3FooterFlag = 0x10;

bool startsWith(const std::uint8_t *bytes, std::size_t size, const char *magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

// Length of the ID3v2 tag at the start, header and footer included; nullopt
// when the bytes start with no well-formed tag header.
std::optional<std::size_t> id3TagLength(const std::uint8_t *bytes, std::size_t size) {
    if (size < kId3HeaderBytes || !startsWith(bytes, size, "ID3") || bytes[3] == 0xFF || bytes[4] == 0xFF)
        return std::nullopt;
    std::size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (bytes[i] & 0x80) // the size is stored 7 bits a byte
            return std::nullopt;
        body = (body << 7) | bytes[i];
    }
    return kId3HeaderBytes + body + ((bytes[5] & kId3FooterFlag) ? kId3HeaderBytes : 0);
}

// More bytes to look at, up to the limit; 0 when the limit is reached.
std::size_t grown(std::size_t size) {
    return size >= kMaxSniffBytes ? 0 : std::min(std::max(size * 2, kSniffFirstBytes), kMaxSniffBytes);
}

FormatSniff sniffFrames(const std::uint8_t *bytes, std::size_t size) {
    const std::optional<std::size_t> mpeg = firstMpegAudioFrame(bytes, size);
    const std::optional<std::size_t> adts = firstAdtsFrame(bytes, size);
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
        if (size < kId3HeaderBytes)
            return {SniffedFormat::MpegAudio, kId3HeaderBytes};
        const std::optional<std::size_t> tag = id3TagLength(bytes, size);
        if (!tag)
            return sniffFrames(bytes, size);
        if (*tag >= size) {
            const std::size_t want = *tag + kSniffFirstBytes;
            return {SniffedFormat::MpegAudio, want <= kMaxSniffBytes ? want : 0};
        }
        FormatSniff after = sniffFormat(bytes + *tag, size - *tag);
        if (after.format == SniffedFormat::Unknown)
            after.format = SniffedFormat::MpegAudio;
        if (after.wantBytes != 0)
            after.wantBytes = *tag + after.wantBytes <= kMaxSniffBytes ? *tag + after.wantBytes : 0;
        return after;
    }
    return sniffFrames(bytes, size);
}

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
