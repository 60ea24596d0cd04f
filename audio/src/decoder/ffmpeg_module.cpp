/*
 * Finds the FFmpeg module's create function and calls it to make back-ends, turning a failed load
 * or a refused creation into a logged nullptr.
 */
#include "decoder/ffmpeg_module.h"

#include "decoder/ffmpeg_module_abi.h"
#include "util/log.h"
#include "util/module_loader.h"

namespace lumenaudio {
namespace {

LumenaudioFfmpegCreate *ffmpegModuleEntry(std::string &failure) {
    // A static local, so the load is tried once even with several threads calling. A failure is
    // kept too: later streams get the same reason without another attempt.
    static const LoadedModule module = loadFirstModule(ffmpegModuleCandidates(), kFfmpegModuleCreateSymbol);
    failure = module.failure;
    return reinterpret_cast<LumenaudioFfmpegCreate *>(module.entry);
}

} // namespace

std::vector<std::string> ffmpegModuleCandidates() {
    return moduleCandidates("LUMENAUDIO_FFMPEG_MODULE", kFfmpegModuleFile);
}

std::unique_ptr<DecoderBackend> makeFfmpegBackend(const BackendSetup &setup) {
    std::string failure;
    LumenaudioFfmpegCreate *create = ffmpegModuleEntry(failure);
    if (create == nullptr) {
        logDebug("no FFmpeg module for this stream: %s", failure.c_str());
        return nullptr;
    }
    std::unique_ptr<DecoderBackend> backend(create(kFfmpegModuleInterface, &setup));
    if (!backend)
        logDebug("the FFmpeg module made no back-end (another build's module, or no memory)");
    return backend;
}

} // namespace lumenaudio
