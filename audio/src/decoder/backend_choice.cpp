/*
 * Picks the MP3 decoder only on evidence: a sniffed MPEG format or, for a fallback, a frame in the
 * kept bytes.
 */
#include "decoder/backend_choice.h"

#include "decoder/frame_bitrate.h"

namespace lumenaudio {

BackendKind chooseBackend(SniffedFormat format) {
    return format == SniffedFormat::MpegAudio ? BackendKind::Mp3 : BackendKind::Ffmpeg;
}

bool mayFallBackTo(BackendKind kind, const std::uint8_t *keptBytes, std::size_t size) {
    return kind == BackendKind::Ffmpeg || firstMpegAudioFrame(keptBytes, size).has_value();
}

} // namespace lumenaudio
