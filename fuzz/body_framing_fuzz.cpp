// The own client's body framing (until close, Content-Length, chunked) on a
// body in the pieces a socket may hand it over. Input: the framing (1 byte),
// a Content-Length (4 bytes), a seed for the cut points (4 bytes), then the
// body. Checks: the same payload and end however the body is cut; a counted
// body gives at most its length; nothing is given after the end or damage.
#include "fuzz_input.h"
#include "input/body_framing.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using lumenaudio::BodyFraming;
using lumenaudio::ResponseHeaders;

ResponseHeaders headFor(std::uint8_t framing, std::uint32_t length) {
    ResponseHeaders head;
    const auto add = [&head](const std::string &line) { head.addLine(line.data(), line.size()); };
    add("HTTP/1.1 200 OK\r\n");
    switch (framing % 3) {
    case 1:
        add("Content-Length: " + std::to_string(length) + "\r\n");
        break;
    case 2:
        add("Transfer-Encoding: chunked\r\n");
        break;
    default:
        break;
    }
    add("\r\n");
    return head;
}

struct Reading {
    BodyFraming::Status status = BodyFraming::Status::More;
    std::string payload;
};

// Feeds the body all at once, or in the pieces cuts gives.
Reading read(const ResponseHeaders &head, const std::string &body, lumenharbor::fuzz::Pieces *cuts) {
    BodyFraming framing(head);
    Reading result;
    bool ended = false;
    const BodyFraming::Sink sink = [&](const std::uint8_t *data, std::size_t size) {
        FUZZ_CHECK(!ended);
        FUZZ_CHECK(size > 0);
        result.payload.append(reinterpret_cast<const char *>(data), size);
        return true;
    };
    std::size_t at = 0;
    while (at < body.size() && result.status == BodyFraming::Status::More) {
        const std::size_t piece = cuts != nullptr ? cuts->next(body.size() - at) : body.size() - at;
        result.status = framing.feed(reinterpret_cast<const std::uint8_t *>(body.data()) + at, piece, sink);
        ended = result.status != BodyFraming::Status::More;
        at += piece;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    lumenharbor::fuzz::FuzzInput input(data, size);
    const std::uint8_t framing = input.byte();
    const std::uint32_t length = input.u32() % (1u << 20);
    lumenharbor::fuzz::Pieces cuts(input.u32(), 1, 32);
    const std::string body = input.restText();
    const ResponseHeaders head = headFor(framing, length);

    const Reading whole = read(head, body, nullptr);
    const Reading cut = read(head, body, &cuts);
    FUZZ_CHECK(whole.status == cut.status);
    FUZZ_CHECK(whole.payload == cut.payload);
    FUZZ_CHECK(whole.payload.size() <= body.size());
    FUZZ_CHECK(whole.status != BodyFraming::Status::Refused);
    if (framing % 3 == 0)
        FUZZ_CHECK(whole.payload == body);
    if (framing % 3 == 1) {
        FUZZ_CHECK(whole.payload.size() <= length);
        FUZZ_CHECK(body.compare(0, whole.payload.size(), whole.payload) == 0);
    }
    return 0;
}
