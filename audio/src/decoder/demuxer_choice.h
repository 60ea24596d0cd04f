// Which FFmpeg demuxer reads a stream: the one its first bytes show
// (format_sniff.h), else the one its Content-Type names when the bytes are
// too few to be sure, else none (empty result: FFmpeg probes). The decoder
// thread sniffs far more bytes than the demuxer looks at and hands the
// back-end the media type of what it found, so both choose alike; a
// demuxer forced by a wrong label opens on foreign bytes and decodes
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumenaudio {

// Bytes the demuxer peeks at before it chooses.
constexpr std::size_t kSignatureBytes = 4;

std::string chooseDemuxer(const std::string &contentType, const std::uint8_t *firstBytes, std::size_t size);

} // namespace lumenaudio
