/*
 * Writes debug lines to standard error and strips credentials from URLs; logDebug() does no
 * stripping itself, so callers must use redactUrl() first.
 */
#include "util/log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace lumenaudio {

bool debugEnabled() {
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool enabled = std::getenv("LUMENAUDIO_DEBUG") != nullptr;
    return enabled;
}

void logDebug(const char *format, ...) {
    if (!debugEnabled())
        return;
    // Longer messages are cut to 511 characters.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Seconds on the monotonic clock, to set the lines beside other logs.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "lumenaudio: %.3f %s\n", now, line);
}

std::string redactUrl(const std::string &url) {
    const std::size_t scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    // Searches back from the host's end, so an '@' in the path is ignored.
    const std::size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
    if (at == std::string::npos || at < hostStart)
        return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

} // namespace lumenaudio
