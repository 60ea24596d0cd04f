/*
 * Works out the whole length of an ID3v2 tag from its header alone, so a caller can read past it.
 */
#include "decoder/id3v2_tag.h"

namespace lumenaudio {
namespace {

constexpr std::uint8_t kFooterFlag = 0x10;
constexpr std::uint64_t kFooterBytes = 10;

} // namespace

std::optional<std::uint64_t> id3v2TagBytes(const std::uint8_t *bytes, std::size_t size) {
    if (size < kId3v2HeaderBytes || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3' ||
        bytes[3] == 0xFF || bytes[4] == 0xFF)
        return std::nullopt;
    std::uint64_t body = 0;
    for (std::size_t i = 6; i < kId3v2HeaderBytes; ++i) {
        if ((bytes[i] & 0x80) != 0)
            return std::nullopt; // not a size of 7-bit bytes
        // High byte first: 00 00 02 01 gives 2 * 128 + 1 = 257, so 267 bytes with the header and
        // no footer.
        body = (body << 7) | bytes[i];
    }
    const bool footer = bytes[3] >= 4 && (bytes[5] & kFooterFlag) != 0;
    return kId3v2HeaderBytes + body + (footer ? kFooterBytes : 0);
}

} // namespace lumenaudio
