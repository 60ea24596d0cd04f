// What loading a module needs from the system: the running program's
// folder and the system's loader (dlopen on POSIX, LoadLibraryW on
// Windows). module_platform_posix.cpp and module_platform_windows.cpp
// implement it; audio/CMakeLists.txt builds the one that fits.
#pragma once

#include <string>

namespace lumenaudio::modules {

// The folder of the running program, in UTF-8 and without a trailing
// separator; empty when unknown.
std::string programDirectory();

// The loaded module at path (UTF-8), or null with why in failure.
void *openModule(const std::string &path, std::string &failure);
// The exported symbol of an open module; null when it has none.
void *findSymbol(void *module, const char *symbol);
void closeModule(void *module);

} // namespace lumenaudio::modules
