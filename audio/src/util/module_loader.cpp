/*
 * Finds a module's file and loads it: moduleCandidates() makes the ordered list of paths, and
 * loadFirstModule() tries them until one exports the symbol.
 */
#include "util/module_loader.h"

#include "util/log.h"
#include "util/module_platform.h"

#include <cstdlib>

namespace lumenaudio {

std::vector<std::string> moduleCandidates(const char *envOverride, const char *fileName) {
    const char *chosen = std::getenv(envOverride);
    // A variable set to an empty string counts as not set.
    if (chosen != nullptr && chosen[0] != '\0')
        return {chosen};
    const std::string beside = modules::programDirectory();
    if (beside.empty())
        return {};
    return {beside + "/" + fileName, beside + "/../" + LUMENAUDIO_PRIVATE_LIBDIR + "/" + fileName};
}

LoadedModule loadFirstModule(const std::vector<std::string> &candidates, const char *symbol) {
    LoadedModule module;
    for (const std::string &path : candidates) {
        std::string why;
        void *handle = modules::openModule(path, why);
        if (handle == nullptr) {
            // The reasons add up over the candidates and stay even when a later one loads, so
            // success shows in entry, not in an empty failure. An empty list leaves both empty.
            module.failure += why + "; ";
            continue;
        }
        module.entry = modules::findSymbol(handle, symbol);
        if (module.entry != nullptr) {
            logDebug("module %s loaded", path.c_str());
            return module;
        }
        module.failure += path + " has no " + symbol + "; ";
        modules::closeModule(handle);
    }
    return module;
}

} // namespace lumenaudio
