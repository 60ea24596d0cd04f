// What the engine and its FFmpeg module (lumenaudio-ffmpeg.so) agree on: the
// file name, the one C function the module exports, and the version of the
// C++ types that cross between them (decoder_backend.h, audio_bytes.h).
#pragma once

#include "decoder/decoder_backend.h"

namespace lumenaudio {

constexpr const char *kFfmpegModuleFile = "lumenaudio-ffmpeg.so";
constexpr const char *kFfmpegModuleCreateSymbol = "lumenaudio_ffmpeg_create";
// Raise it whenever a type in decoder_backend.h or audio_bytes.h changes: a
// module built against other types then refuses to make a back-end.
constexpr int kFfmpegModuleInterface = 1;

} // namespace lumenaudio

extern "C" {
// A new FFmpeg back-end, owned by the caller; nullptr when interfaceVersion is
// not the module's kFfmpegModuleInterface or memory ran out.
using LumenaudioFfmpegCreate = lumenaudio::DecoderBackend *(int interfaceVersion,
                                                            const lumenaudio::BackendSetup *setup);
}
