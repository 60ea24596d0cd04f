// The one test of which addresses the engine opens and follows, and the
// parts of an http(s) URL that a request is made from.
#pragma once

#include "util/text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumenaudio {

// True for an absolute http or https URL (scheme compared without case).
inline bool isHttpUrl(const std::string &url) {
    const std::string head = text::lower(url.substr(0, 8));
    const bool http = head.rfind("http://", 0) == 0 && url.size() > 7;
    const bool https = head.rfind("https://", 0) == 0 && url.size() > 8;
    return http || https;
}

struct HttpUrl {
    bool tls = false;         // https
    bool hasUserinfo = false; // "user:password@" before the host
    std::string host;         // a name or an address, IPv6 without its brackets
    std::uint16_t port = 0;   // the scheme's own when the URL names none
    std::string target;       // path and query, at least "/"; no fragment

    // The Host field's value: the host (IPv6 in brackets) and any port that
    // is not the scheme's own.
    std::string hostField() const;
};

// The parts of an absolute http or https URL; nullopt when it is none, has
// no host, a bad port, or a space or control character anywhere.
std::optional<HttpUrl> parseHttpUrl(const std::string &url);

// Where a Location field sends a request that was made to base: an absolute
// URL as it stands, a scheme-relative, absolute-path, query-only or relative
// reference resolved against base, with "." and ".." segments taken out.
std::string resolveReference(const std::string &base, const std::string &reference);

} // namespace lumenaudio
