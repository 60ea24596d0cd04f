#include "decoder/demuxer_choice.h"

#include <cstring>

namespace lumenaudio {
namespace {

bool startsWith(const std::uint8_t *bytes, std::size_t size, const char *magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

} // namespace

std::string chooseDemuxer(const std::string &contentType, const std::uint8_t *firstBytes, std::size_t size) {
    if (startsWith(firstBytes, size, "OggS"))
        return "ogg";
    if (startsWith(firstBytes, size, "fLaC"))
        return "flac";
    if (startsWith(firstBytes, size, "ID3"))
        return "mp3";
    if (contentType == "audio/mpeg" || contentType == "audio/mp3" || contentType == "audio/mpeg3" ||
        contentType == "audio/x-mpeg" || contentType == "audio/mpg")
        return "mp3";
    if (contentType == "audio/aac" || contentType == "audio/aacp" || contentType == "audio/x-aac")
        return "aac";
    // Ogg and FLAC announce themselves in their first bytes; a stream that
    // claims to be one but lacks the signature is probed.
    return {};
}

} // namespace lumenaudio
