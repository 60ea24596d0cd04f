/*
 * Turns the first bytes and the Content-Type into an FFmpeg demuxer name, in three steps: a sure
 * sniff, then the label, then the sniff's best guess.
 */
#include "decoder/demuxer_choice.h"

#include "decoder/format_sniff.h"

namespace lumenaudio {
namespace {

std::string demuxerOf(SniffedFormat format) {
    switch (format) {
    case SniffedFormat::MpegAudio:
        return "mp3";
    case SniffedFormat::Adts:
        return "aac";
    case SniffedFormat::Ogg:
        return "ogg";
    case SniffedFormat::Flac:
        return "flac";
    case SniffedFormat::Unknown:
        break;
    }
    return {};
}

// The comparison is exact: a label with capitals or parameters matches nothing and gives an empty
// name.
std::string demuxerNamedBy(const std::string &contentType) {
    if (contentType == "audio/mpeg" || contentType == "audio/mp3" || contentType == "audio/mpeg3" ||
        contentType == "audio/x-mpeg" || contentType == "audio/mpg")
        return "mp3";
    if (contentType == "audio/aac" || contentType == "audio/aacp" || contentType == "audio/x-aac")
        return "aac";
    // Ogg and FLAC announce themselves in their first bytes: a stream that
    // claims to be one but lacks the signature is probed.
    return {};
}

} // namespace

std::string chooseDemuxer(const std::string &contentType, const std::uint8_t *firstBytes, std::size_t size) {
    const FormatSniff sniff = sniffFormat(firstBytes, size);
    // A format with wantBytes set is only a guess. Four bytes starting "ID3" guess MPEG audio but
    // want more, so the label audio/aacp gives "aac", while application/ogg names nothing and the
    // guess gives "mp3".
    if (sniff.wantBytes == 0 && sniff.format != SniffedFormat::Unknown)
        return demuxerOf(sniff.format);
    const std::string named = demuxerNamedBy(contentType);
    return named.empty() ? demuxerOf(sniff.format) : named;
}

} // namespace lumenaudio
