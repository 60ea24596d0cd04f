/*
 * Reduces the demuxer choice to two back-ends: "mp3" selects Mp3, and any other answer selects
 * Ffmpeg.
 */
#include "decoder/backend_choice.h"

#include "decoder/demuxer_choice.h"

namespace lumenaudio {

BackendKind chooseBackend(const std::string &contentType, const std::uint8_t *firstBytes, std::size_t size) {
    return chooseDemuxer(contentType, firstBytes, size) == "mp3" ? BackendKind::Mp3 : BackendKind::Ffmpeg;
}

} // namespace lumenaudio
