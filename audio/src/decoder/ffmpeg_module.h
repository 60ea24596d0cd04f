// The FFmpeg back-end is a module of its own (lumenaudio-ffmpeg.so), loaded
// on the first stream that needs it and never unloaded, so a process that
// only plays MP3 never maps FFmpeg's libraries.
#pragma once

#include "decoder/decoder_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace lumenaudio {

// Where the module is looked for (module_loader.h), LUMENAUDIO_FFMPEG_MODULE
// naming the only place when it is set.
std::vector<std::string> ffmpegModuleCandidates();

// A new FFmpeg back-end from the module, loaded once per process from the
// first candidate that loads; nullptr, with the reason logged, when none did.
std::unique_ptr<DecoderBackend> makeFfmpegBackend(const BackendSetup &setup);

} // namespace lumenaudio
