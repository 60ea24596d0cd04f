/*
 * Checks that HeadReader finds the same response head and the same start of the body however the
 * network cuts the bytes. The helper read() plays the caller: it feeds pieces while the status is
 * More, then joins what the reader took beyond the head with what was never fed. A table of good,
 * cut-off and endless answers goes through it at several piece sizes, so a result that depends on
 * the cuts shows up as a mismatch.
 */
#include "input/head_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenaudio {
namespace {

// The defaults are also the expected values for a head that isn't completed: status 0 and no body.
struct Reading {
    HeadReader::Status status = HeadReader::Status::More;
    int httpStatus = 0;
    std::string contentType;
    std::string bodyStart;
};

// Feeds the bytes in pieces of pieceSize (0: all at once) until the head is
// read; the body is what came after it, with the bytes not fed yet.
Reading read(const std::string &bytes, std::size_t pieceSize) {
    HeadReader reader;
    Reading result;
    const std::size_t step = pieceSize == 0 ? bytes.size() : pieceSize;
    std::size_t at = 0;
    // at moves on after the last feed too, so it ends up behind the final piece. The last piece is
    // cut to what is left.
    for (; at < bytes.size() && result.status == HeadReader::Status::More; at += step)
        result.status = reader.feed(bytes.data() + at, std::min(step, bytes.size() - at));
    if (result.status == HeadReader::Status::Complete) {
        result.httpStatus = reader.head().status();
        result.contentType = reader.head().contentType();
        // In the icecast case the head is 45 of 52 bytes. In pieces of 7 it completes in the piece
        // that ends at 49, so the reader holds "ID3b" and the rest, "ody", comes from bytes. With
        // pieces of 4096, at is past the end, and substr would throw without the min.
        result.bodyStart = reader.takeBodyStart() + bytes.substr(std::min(at, bytes.size()));
    }
    return result;
}

TEST(HeadReader, TheSameHeadInAnyPieces) {
    using Status = HeadReader::Status;
    struct Case {
        const char *name;
        std::string bytes;
        Status status;
        int httpStatus;
        const char *bodyStart;
    };
    const Case cases[] = {
        {"icecast", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nID3body", Status::Complete, 200,
         "ID3body"},
        {"shoutcast", "ICY 200 OK\r\ncontent-type:audio/aacp\r\n\r\n\xff\xf1", Status::Complete, 200,
         "\xff\xf1"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Type: audio/mpeg\n\nxy", Status::Complete, 200, "xy"},
        {"interim answers first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: <x>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nbody",
         Status::Complete, 200, "body"},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", Status::Complete, 302, ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n", Status::More, 0, ""},
        {"no status line", "Content-Type: audio/mpeg\r\n\r\n", Status::NoStatusLine, 0, ""},
        {"no status line after an interim answer", "HTTP/1.1 100 Continue\r\n\r\nX: y\r\n\r\n",
         Status::NoStatusLine, 0, ""},
        {"a line without end", "HTTP/1.1 200 OK\r\nX: " + std::string(ResponseHeaders::kMaxHeadBytes, 'a'),
         Status::LineTooLong, 0, ""},
        {"status lines for ever",
         [] {
             std::string s;
             // 17000 bytes of short lines: none is too long by itself, so it is the bound on the
             // whole that has to stop them.
             for (int i = 0; i < 1000; ++i)
                 s += "HTTP/1.1 200 OK\r\n";
             return s;
         }(),
         Status::TooLarge, 0, ""},
        {"interim answers for ever",
         [] {
             std::string s;
             // Each blank line ends one interim head and starts the next, so a bound that began
             // again with every head would never be reached.
             for (int i = 0; i < 100; ++i)
                 s += "HTTP/1.1 100 Continue\r\n\r\n";
             return s;
         }(),
         Status::TooLarge, 0, ""},
    };
    for (const Case &c : cases) {
        // 0 feeds all at once, 1 splits each CR from its LF, 7 cuts at uneven places, and 4096
        // splits just the long inputs.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            const Reading r = read(c.bytes, piece);
            EXPECT_EQ(r.status, c.status) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.httpStatus, c.httpStatus) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.bodyStart, c.bodyStart) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(HeadReader, TakesNothingOnceDone) {
    HeadReader reader;
    const std::string head = "HTTP/1.0 200 OK\r\n\r\nab";
    ASSERT_EQ(reader.feed(head.data(), head.size()), HeadReader::Status::Complete);
    // A feed after completion repeats the status and leaves its bytes with the caller. Were "cd"
    // taken, a caller that passes on its own unfed bytes would deliver them twice.
    EXPECT_EQ(reader.feed("cd", 2), HeadReader::Status::Complete);
    EXPECT_EQ(reader.takeBodyStart(), "ab");
}

} // namespace
} // namespace lumenaudio
