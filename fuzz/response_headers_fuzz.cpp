// The HTTP response head as libcurl hands it over, line by line.
// Input: the raw head; each '\n' ends a line.
#include "fuzz_input.h"
#include "input/response_headers.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using lumenaudio::ResponseHeaders;

// Where the reader of a NUL-separated list stops: at the first empty entry.
std::size_t endOfList(const std::string &list, std::size_t &entries) {
    std::size_t at = 0;
    for (entries = 0; at < list.size() && list[at] != '\0'; ++entries)
        at = list.find('\0', at) + 1;
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *head = reinterpret_cast<const char *>(data);
    ResponseHeaders headers;
    for (std::size_t at = 0; at < size;) {
        std::size_t end = at;
        while (end < size && head[end] != '\n')
            ++end;
        if (end < size)
            ++end;
        const int status = lumenaudio::parseStatusLine(std::string(head + at, end - at));
        FUZZ_CHECK(status >= 0 && status <= 999);
        const ResponseHeaders::LineResult result = headers.addLine(head + at, end - at);
        at = end;
        if (result == ResponseHeaders::LineResult::TooLarge)
            break;
    }

    FUZZ_CHECK(headers.icyMetaint() <= ResponseHeaders::kMaxMetaint);
    if (const auto kbps = headers.icyBitrateKbps())
        FUZZ_CHECK(*kbps > 0);
    const std::string type = headers.contentType();
    FUZZ_CHECK(type.find(';') == std::string::npos);
    headers.isRedirect();
    headers.field("location");

    // The download callback reads the head up to its first empty entry: the
    // whole head must be there, within the line limit.
    const std::string list = headers.asNulSeparatedList();
    std::size_t entries = 0;
    FUZZ_CHECK(endOfList(list, entries) == list.size() - 1);
    FUZZ_CHECK(entries <= ResponseHeaders::kMaxHeadLines);
    return 0;
}
