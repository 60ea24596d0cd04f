// Where a body ends: fed in every split of the bytes, so no framing depends
// on how the network cut them.
#include "input/body_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenaudio {
namespace {

// Builds a head the way one arrives, one line per addLine call with its CRLF included, and the
// blank line last to end it. An empty field adds no line, leaving a head with neither a length nor
// a transfer coding.
ResponseHeaders headOf(const std::string &field) {
    ResponseHeaders head;
    const std::string status = "HTTP/1.1 200 OK\r\n";
    head.addLine(status.data(), status.size());
    if (!field.empty()) {
        const std::string line = field + "\r\n";
        head.addLine(line.data(), line.size());
    }
    head.addLine("\r\n", 2);
    return head;
}

struct Fed {
    std::string payload;
    BodyFraming::Status status;
};

// Feeds bytes in pieces of `piece` bytes (the last one shorter) until the
// framing says the body is complete, malformed or refused.
Fed feed(const std::string &field, const std::string &bytes, std::size_t piece) {
    BodyFraming framing(headOf(field));
    // Starting from More lets the loop run. If bytes is empty, nothing is fed and More is
    // returned.
    Fed fed{"", BodyFraming::Status::More};
    // Accepts whatever it is given, so a payload mismatch points at the framing. It holds a
    // reference to fed, so it must not outlive this call.
    const BodyFraming::Sink sink = [&fed](const std::uint8_t *data, std::size_t size) {
        fed.payload.append(reinterpret_cast<const char *>(data), size);
        return true;
    };
    // piece must be above zero or the loop would not advance. Pieces after the end are not fed,
    // but the piece holding the end may run past it: with a count of 4 and pieces of 5, "abcde"
    // goes in and only "abcd" may come out.
    for (std::size_t at = 0; at < bytes.size() && fed.status == BodyFraming::Status::More; at += piece) {
        const std::string part = bytes.substr(at, piece);
        fed.status = framing.feed(reinterpret_cast<const std::uint8_t *>(part.data()), part.size(), sink);
    }
    return fed;
}

TEST(BodyFraming, EveryFramingInEverySplit) {
    using Status = BodyFraming::Status;
    struct Case {
        const char *name;
        const char *field;
        std::string bytes;
        // What must reach the sink even when the body turns out malformed: a chunk of size 2
        // holding "abc" still delivers "ab" before the stray "c" is met.
        const char *payload;
        Status status;
    } cases[] = {
        {"until close", "", "abcdef", "abcdef", Status::More},
        {"counted", "Content-Length: 4", "abcdef", "abcd", Status::Complete},
        {"counted, cut short", "Content-Length: 10", "abc", "abc", Status::More},
        {"chunked", "Transfer-Encoding: chunked", "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\nafter", "abcde",
         Status::Complete},
        {"chunked, upper-case hex and trailer", "transfer-encoding: Chunked",
         "A\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n", "0123456789", Status::Complete},
        {"chunked, bare LF", "Transfer-Encoding: chunked", "2\nab\n0\n\n", "ab", Status::Complete},
        {"chunked, size is no number", "Transfer-Encoding: chunked", "zz\r\nab\r\n", "", Status::Malformed},
        {"chunked, data longer than its size", "Transfer-Encoding: chunked", "2\r\nabc\r\n", "ab",
         Status::Malformed},
        {"chunked, endless size line", "Transfer-Encoding: chunked", std::string(2000, '1'), "",
         Status::Malformed},
        {"chunked, size beyond any stream", "Transfer-Encoding: chunked", "FFFFFFFFFFFFFFFF\r\n", "",
         Status::Malformed},
    };
    for (const Case &c : cases) {
        // Pieces of 1 and 2 cut between CR and LF; pieces of 5 cut "3\r\nabc" inside its data; the
        // last size feeds everything in one call. The expected result is the same for each.
        for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), c.bytes.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Fed fed = feed(c.field, c.bytes, piece);
            EXPECT_EQ(fed.payload, c.payload);
            EXPECT_EQ(fed.status, c.status);
        }
    }
}

TEST(BodyFraming, AnEmptyCountedBodyIsCompleteAtOnce) {
    BodyFraming framing(headOf("Content-Length: 0"));
    // No body byte will come to trigger completion, so a call without data has to report it.
    EXPECT_EQ(framing.feed(nullptr, 0, [](const std::uint8_t *, std::size_t) { return true; }),
              BodyFraming::Status::Complete);
}

TEST(BodyFraming, ASinkThatRefusesEndsTheBody) {
    for (const char *field : {"", "Content-Length: 5", "Transfer-Encoding: chunked"}) {
        SCOPED_TRACE(field);
        BodyFraming framing(headOf(field));
        // Chunked data needs its size line for the sink to be reached at all. In the counted case
        // all 5 bytes are present, so Refused has to win over Complete.
        const std::string bytes =
            std::string(field).find("chunked") != std::string::npos ? "5\r\nabcde\r\n" : "abcde";
        EXPECT_EQ(framing.feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(),
                               [](const std::uint8_t *, std::size_t) { return false; }),
                  BodyFraming::Status::Refused);
    }
}

} // namespace
} // namespace lumenaudio
