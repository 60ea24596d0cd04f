#include "decoder/ffmpeg_module.h"

#include "decoder/ffmpeg_module_abi.h"
#include "util/log.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace lumenaudio {
namespace {

constexpr std::size_t kMaxPathBytes = 4096;

struct LoadedModule {
    LumenaudioFfmpegCreate *create = nullptr;
    std::string failure; // why no candidate loaded
};

std::string programDirectory() {
    char path[kMaxPathBytes];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

LoadedModule loadFirst(const std::vector<std::string> &candidates) {
    LoadedModule module;
    for (const std::string &path : candidates) {
        // Never closed: back-ends made by it may live until the process ends.
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            module.failure += std::string(dlerror()) + "; ";
            continue;
        }
        module.create = reinterpret_cast<LumenaudioFfmpegCreate *>(dlsym(handle, kFfmpegModuleCreateSymbol));
        if (module.create != nullptr) {
            logDebug("FFmpeg module %s loaded", path.c_str());
            return module;
        }
        module.failure += path + " has no " + kFfmpegModuleCreateSymbol + "; ";
        dlclose(handle);
    }
    return module;
}

const LoadedModule &ffmpegModule() {
    static const LoadedModule module = loadFirst(ffmpegModuleCandidates());
    return module;
}

} // namespace

std::vector<std::string> ffmpegModuleCandidates() {
    const char *chosen = std::getenv("LUMENAUDIO_FFMPEG_MODULE");
    if (chosen != nullptr && chosen[0] != '\0')
        return {chosen};
    const std::string beside = programDirectory();
    if (beside.empty())
        return {};
    return {beside + "/" + kFfmpegModuleFile,
            beside + "/../" + LUMENAUDIO_PRIVATE_LIBDIR + "/" + kFfmpegModuleFile};
}

std::unique_ptr<DecoderBackend> makeFfmpegBackend(const BackendSetup &setup) {
    const LoadedModule &module = ffmpegModule();
    if (module.create == nullptr) {
        logDebug("no FFmpeg module for this stream: %s", module.failure.c_str());
        return nullptr;
    }
    std::unique_ptr<DecoderBackend> backend(module.create(kFfmpegModuleInterface, &setup));
    if (!backend)
        logDebug("the FFmpeg module made no back-end (another build's module, or no memory)");
    return backend;
}

} // namespace lumenaudio
