// Where a redirect leads: a Location value resolved against the address the
// request went to. Input: the base address up to a NUL, then the reference.
// Checks: an absolute reference stays as it is; a relative one against an
// http(s) base keeps the base's scheme, host and port, and one with a path of
// its own leaves no dot segment in the path.
#include "fuzz_input.h"
#include "util/http_url.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using lumenaudio::parseHttpUrl;
using lumenaudio::resolveReference;

bool hasDotSegment(const std::string &target) {
    const std::string path = target.substr(0, target.find('?'));
    for (std::size_t at = 0; (at = path.find('/', at)) != std::string::npos; ++at) {
        const std::string segment = path.substr(at + 1, path.find('/', at + 1) - at - 1);
        if (segment == "." || segment == "..")
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string all(reinterpret_cast<const char *>(data), size);
    const std::size_t nul = all.find('\0');
    const std::string base = all.substr(0, nul);
    const std::string reference = nul == std::string::npos ? "" : all.substr(nul + 1);

    const std::string resolved = resolveReference(base, reference);
    if (lumenaudio::isHttpUrl(reference))
        FUZZ_CHECK(resolved == reference);

    const auto baseParts = parseHttpUrl(base);
    if (!baseParts || reference.rfind("//", 0) == 0 || reference.find(':') != std::string::npos)
        return 0;
    // A relative reference against a good base: same scheme and host, a
    // path without dot segments.
    const auto parts = parseHttpUrl(resolved);
    if (!parts)
        return 0; // the reference brought a space or control byte: refused whole
    FUZZ_CHECK(parts->tls == baseParts->tls);
    FUZZ_CHECK(parts->host == baseParts->host);
    FUZZ_CHECK(parts->port == baseParts->port);
    // A reference without a path of its own keeps the base's path as it is.
    const bool ownPath = !reference.empty() && reference[0] != '?' && reference[0] != '#';
    if (ownPath)
        FUZZ_CHECK(!hasDotSegment(parts->target));
    return 0;
}
