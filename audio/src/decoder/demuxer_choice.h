// Which FFmpeg demuxer reads a stream: from the first bytes when they carry a
// signature, else from the Content-Type. Probing is the fallback (empty
// result): a radio stream joined mid-frame needs far more bytes to probe than
// to open with the right demuxer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumenaudio {

constexpr std::size_t kSignatureBytes = 4;

std::string chooseDemuxer(const std::string &contentType, const std::uint8_t *firstBytes, std::size_t size);

} // namespace lumenaudio
