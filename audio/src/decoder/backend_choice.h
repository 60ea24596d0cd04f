// Which back-end decodes a stream: MPEG audio (by its ID3 signature or its
// Content-Type, as the demuxer choice tells) goes to the MP3 decoder,
// everything else to FFmpeg. Ogg and FLAC signatures win over a Content-Type
// that claims MPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumenaudio {

enum class BackendKind { Mp3, Ffmpeg };

BackendKind chooseBackend(const std::string &contentType, const std::uint8_t *firstBytes, std::size_t size);

} // namespace lumenaudio
