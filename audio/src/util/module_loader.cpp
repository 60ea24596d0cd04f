/*
 * Works out where a module file may lie, then loads the first one that exports the wanted symbol.
 * The list from moduleCandidates() is meant for loadFirstModule(), which tries it in order and
 * gathers the reasons for each failure.
 */
#include "util/module_loader.h"

#include "util/log.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace lumenaudio {
namespace {

constexpr std::size_t kMaxPathBytes = 4096;

std::string programDirectory() {
    char path[kMaxPathBytes];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    // readlink() adds no terminating null, so the length must be passed.
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

} // namespace

std::vector<std::string> moduleCandidates(const char *envOverride, const char *fileName) {
    const char *chosen = std::getenv(envOverride);
    if (chosen != nullptr && chosen[0] != '\0')
        return {chosen};
    const std::string beside = programDirectory();
    if (beside.empty())
        return {};
    return {beside + "/" + fileName, beside + "/../" + LUMENAUDIO_PRIVATE_LIBDIR + "/" + fileName};
}

LoadedModule loadFirstModule(const std::vector<std::string> &candidates, const char *symbol) {
    LoadedModule module;
    for (const std::string &path : candidates) {
        // RTLD_NOW makes unresolved functions fail here, where the next candidate can be tried,
        // and not at a later call.
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            module.failure += std::string(dlerror()) + "; ";
            continue;
        }
        module.entry = dlsym(handle, symbol);
        if (module.entry != nullptr) {
            logDebug("module %s loaded", path.c_str());
            // failure may hold text from earlier candidates, so success is told by entry.
            return module;
        }
        module.failure += path + " has no " + symbol + "; ";
        dlclose(handle);
    }
    return module;
}

} // namespace lumenaudio
