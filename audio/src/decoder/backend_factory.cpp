/*
 * Builds the MP3 back-end directly, but gets the FFmpeg one through its module, which may return
 * nullptr.
 */
#include "decoder/backend_factory.h"

#include "decoder/ffmpeg_module.h"
#include "decoder/mpg123_backend.h"

namespace lumenaudio {

std::unique_ptr<DecoderBackend> makeBackend(BackendKind kind, const BackendSetup &setup) {
    if (kind == BackendKind::Mp3)
        return std::make_unique<Mpg123Backend>(setup);
    return makeFfmpegBackend(setup);
}

} // namespace lumenaudio
