// Which back-end decodes a stream, from what its first bytes are
// (format_sniff.h): MPEG audio goes to the MP3 decoder, everything else to
// FFmpeg, which probes bytes that showed no known format. A back-end that
// cannot open the bytes gives way to the other one, when the bytes allow.
#pragma once

#include "decoder/format_sniff.h"

namespace lumenaudio {

enum class BackendKind { Mp3, Ffmpeg };

BackendKind chooseBackend(SniffedFormat format);

// The other back-end, when the chosen one could not open the bytes: the MP3
// decoder only for bytes that hold MPEG audio frames (it would take noise
// in other bytes for frames); FFmpeg for any bytes, as it probes.
bool mayFallBackTo(BackendKind kind, const std::uint8_t *keptBytes, std::size_t size);

} // namespace lumenaudio
