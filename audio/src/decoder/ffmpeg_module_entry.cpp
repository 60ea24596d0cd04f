// The FFmpeg module's one entry point. Everything else in the module is
// hidden, so its copies of the engine's helpers never meet the program's.
#include "decoder/ffmpeg_backend.h"
#include "decoder/ffmpeg_module_abi.h"
#include "util/log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <new>

extern "C" __attribute__((visibility("default"))) lumenaudio::DecoderBackend *
lumenaudio_ffmpeg_create(int interfaceVersion, const lumenaudio::BackendSetup *setup) {
    if (interfaceVersion != lumenaudio::kFfmpegModuleInterface || setup == nullptr)
        return nullptr;
    // FFmpeg's own messages about damaged input would flood standard error.
    static const bool quiet =
        (av_log_set_level(lumenaudio::debugEnabled() ? AV_LOG_WARNING : AV_LOG_QUIET), true);
    (void)quiet;
    return new (std::nothrow) lumenaudio::FfmpegBackend(*setup);
}

// The loader's check that this is the function it expects.
static_assert(std::is_same_v<decltype(lumenaudio_ffmpeg_create), LumenaudioFfmpegCreate>);
