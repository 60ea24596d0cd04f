// The one test of which addresses the engine opens and follows.
#pragma once

#include "util/text.h"

#include <string>

namespace lumenaudio {

// True for an absolute http or https URL (scheme compared without case).
inline bool isHttpUrl(const std::string &url) {
    const std::string head = text::lower(url.substr(0, 8));
    const bool http = head.rfind("http://", 0) == 0 && url.size() > 7;
    const bool https = head.rfind("https://", 0) == 0 && url.size() > 8;
    return http || https;
}

} // namespace lumenaudio
