// The engine's modules (FFmpeg, libcurl) are shared objects of its own,
// loaded on first use and never unloaded, so a process that never needs
// their libraries never maps them.
#pragma once

#include <string>
#include <vector>

namespace lumenaudio {

// Where a module file is looked for, in order: the path in the environment
// variable envOverride when it is set (only there); beside the running
// program (a build tree); in the package's private directory next to the
// program's bin/ (installed: /usr/lib/lumenharbor/).
std::vector<std::string> moduleCandidates(const char *envOverride, const char *fileName);

struct LoadedModule {
    void *entry = nullptr; // the exported function; null when none loaded
    std::string failure;   // why no candidate loaded
};

// The first candidate that loads and exports symbol. Never closed: objects
// made by a module may live until the process ends.
LoadedModule loadFirstModule(const std::vector<std::string> &candidates, const char *symbol);

} // namespace lumenaudio
