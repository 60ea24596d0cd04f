// Loading modules on POSIX: dlopen, and the program's folder from
// /proc/self/exe.
#include "util/module_platform.h"

#include <dlfcn.h>
#include <unistd.h>

namespace lumenaudio::modules {
namespace {

constexpr std::size_t kMaxPathBytes = 4096;

} // namespace

std::string programDirectory() {
    char path[kMaxPathBytes];
    // readlink() writes no terminating zero, so the string below is built from the returned
    // length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string program(path, static_cast<std::size_t>(length));
    // "/opt/app/bin/player" gives "/opt/app/bin".
    return program.substr(0, program.rfind('/'));
}

void *openModule(const std::string &path, std::string &failure) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the module's symbols out of the lookups of libraries loaded later.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        failure = dlerror();
    return module;
}

void *findSymbol(void *module, const char *symbol) { return dlsym(module, symbol); }

void closeModule(void *module) { dlclose(module); }

} // namespace lumenaudio::modules
