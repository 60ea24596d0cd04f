// Engine diagnostics on standard error, written only when the environment
// variable LUMENAUDIO_DEBUG is set, each line with the seconds of the
// monotonic clock (steady_clock). URLs are logged through redactUrl().
#pragma once

#include <cstdio>
#include <string>

// The format checks of the printf the engine's lines go through: on Windows
// MinGW's own C99 printf (the Windows build selects it), which knows %zu.
#ifdef __MINGW_PRINTF_FORMAT
#define LUMENAUDIO_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define LUMENAUDIO_PRINTF_FORMAT printf
#endif

namespace lumenaudio {

// Whether LUMENAUDIO_DEBUG is set.
bool debugEnabled();

void logDebug(const char *format, ...) __attribute__((format(LUMENAUDIO_PRINTF_FORMAT, 1, 2)));

// The URL without any user name or password ("http://user:pw@host/" ->
// "http://host/").
std::string redactUrl(const std::string &url);

} // namespace lumenaudio
