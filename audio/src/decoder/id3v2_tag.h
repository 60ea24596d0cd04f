// The length of an ID3v2 tag in front of MPEG audio, from its 10-byte
// header: "ID3", the version (two bytes, neither 0xFF), the flags, and the
// size of what follows the header in four bytes of 7 bits each; a footer
// flag (version 4) adds another 10 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumenaudio {

constexpr std::size_t kId3v2HeaderBytes = 10;

// The whole tag's bytes, header and footer included; nullopt when the bytes
// do not start with an ID3v2 header.
std::optional<std::uint64_t> id3v2TagBytes(const std::uint8_t *bytes, std::size_t size);

} // namespace lumenaudio
