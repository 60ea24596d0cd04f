// Engine diagnostics on standard error, written only when the environment
// variable LUMENAUDIO_DEBUG is set, each line with the seconds of the
// monotonic clock (steady_clock). URLs are logged through redactUrl().
#pragma once

#include <string>

namespace lumenaudio {

// Whether LUMENAUDIO_DEBUG is set.
bool debugEnabled();

void logDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The URL without any user name or password ("http://user:pw@host/" ->
// "http://host/").
std::string redactUrl(const std::string &url);

} // namespace lumenaudio
