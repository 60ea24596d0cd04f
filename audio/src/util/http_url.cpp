/*
 * Splits an absolute http(s) URL into what a request needs, and works out the address that a
 * redirect leads to. parseHttpUrl() cuts the string from left to right into scheme, authority and
 * target, and refuses it with nullopt at the first part that does not fit. resolveReference()
 * works on plain strings and does not call the parser, so its result still has to go through
 * parseHttpUrl() before a request can be made from it.
 */
#include "util/http_url.h"

#include <cctype>
#include <vector>

namespace lumenaudio {
namespace {

constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;

std::optional<std::uint16_t> parsePort(const std::string &digits) {
    // The limit of five digits keeps std::stoul far from overflow; 65536 to 99999 still pass it
    // and are refused by the range test below.
    if (!text::allDigits(digits) || digits.size() > 5)
        return std::nullopt;
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Length of a scheme followed by ':' at the start of reference; 0 if none.
std::size_t schemeLength(const std::string &reference) {
    if (reference.empty() || std::isalpha(static_cast<unsigned char>(reference[0])) == 0)
        return 0;
    for (std::size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':')
            return i;
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

// The path with its "." and ".." segments taken out.
std::string withoutDotSegments(const std::string &path) {
    std::vector<std::string> kept;
    std::size_t start = 1; // path starts with '/'
    bool endsInFolder = false;
    // The test is <= so that a path ending in '/' yields one last empty segment: "/a/" keeps "a"
    // and "", which are joined to "/a/" again.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string segment = path.substr(start, slash - start);
        // Remembers whether the last segment was a dot segment, as such a path names a folder:
        // "/a/b/.." becomes "/a/", not "/a".
        endsInFolder = segment == "." || segment == "..";
        if (segment == "..") {
            // A ".." above the root is dropped: "/../x" becomes "/x".
            if (!kept.empty())
                kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string &segment : kept)
        out += "/" + segment;
    if (out.empty() || endsInFolder)
        out += "/";
    return out;
}

} // namespace

std::string HttpUrl::hostField() const {
    // Only an IPv6 address has a colon in host, and without brackets it would run into the port:
    // "::1" with port 8080 gives "[::1]:8080".
    std::string field = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != (tls ? kHttpsPort : kHttpPort))
        field += ":" + std::to_string(port);
    return field;
}

std::optional<HttpUrl> parseHttpUrl(const std::string &url) {
    if (!isHttpUrl(url) || text::hasControlOrSpace(url))
        return std::nullopt;
    HttpUrl parts;
    parts.tls = text::lower(url.substr(0, 5)) == "https";
    const std::size_t authorityStart = parts.tls ? 8 : 7;
    // When nothing follows the authority this is npos, and the substr below then takes the rest of
    // the string.
    const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        parts.hasUserinfo = true;
        authority.erase(0, at + 1);
    }
    std::string portText;
    // A bracketed address has colons of its own, so the port is looked for only after ']':
    // "[::1]:8080" gives host "::1" and port text "8080".
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        parts.host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return std::nullopt;
        portText = rest.empty() ? "" : rest.substr(1);
    } else {
        const std::size_t colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (parts.host.empty() || parts.host.find_first_of("[]@") != std::string::npos)
        return std::nullopt;
    if (portText.empty()) {
        parts.port = parts.tls ? kHttpsPort : kHttpPort;
    } else {
        const auto port = parsePort(portText);
        if (!port)
            return std::nullopt;
        parts.port = *port;
    }
    if (authorityEnd != std::string::npos) {
        const std::size_t fragment = url.find('#', authorityEnd);
        parts.target = url.substr(authorityEnd, fragment - authorityEnd);
    }
    if (parts.target.empty() || parts.target[0] != '/')
        parts.target.insert(0, "/");
    return parts;
}

std::string resolveReference(const std::string &base, const std::string &reference) {
    // Returned whatever the scheme is, so the result need not be an http address.
    if (schemeLength(reference) > 0)
        return reference;
    if (reference.empty())
        return base.substr(0, base.find('#'));
    const std::size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos)
        return reference;
    if (reference.rfind("//", 0) == 0)
        return base.substr(0, schemeEnd + 1) + reference;
    const std::size_t pathStart = base.find_first_of("/?#", schemeEnd + 3);
    const std::string origin = base.substr(0, pathStart);
    std::string basePath = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    // The query goes before the folder is looked for, since a '/' inside it would be taken for one
    // of the path's.
    basePath = basePath.substr(0, basePath.find_first_of("?#"));
    if (basePath.empty() || basePath[0] != '/')
        basePath.insert(0, "/");
    const std::size_t queryAt = reference.find_first_of("?#");
    const std::string referencePath = reference.substr(0, queryAt);
    const std::string suffix = queryAt == std::string::npos ? "" : reference.substr(queryAt);
    if (referencePath.empty()) {
        // A fragment alone keeps the base's query; a query replaces it.
        if (suffix[0] == '#')
            return base.substr(0, base.find('#')) + suffix;
        return origin + basePath + suffix;
    }
    if (referencePath[0] == '/')
        return origin + withoutDotSegments(referencePath) + suffix;
    // Everything up to the last '/' of the base path: from "/a/b", the reference "../c?x=1" is
    // joined to "/a/../c" and becomes "/c?x=1".
    const std::string folder = basePath.substr(0, basePath.rfind('/') + 1);
    return origin + withoutDotSegments(folder + referencePath) + suffix;
}

} // namespace lumenaudio
