/*
 * Feeds response heads to ResponseHeaders one line at a time and checks what it then reports about
 * status, redirects and stream fields. A blank line completes a head and a status line after it
 * starts the next, so one object can take interim answers, a redirect and the final answer in
 * turn. The later tests check which limits run on across those heads, and how NUL bytes in a line
 * are kept from breaking the list form.
 */
#include "input/response_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenaudio {
namespace {

// The size is passed along, so a NUL inside a line reaches the parser; the caller supplies the
// line end.
ResponseHeaders::LineResult add(ResponseHeaders &head, const std::string &line) {
    return head.addLine(line.data(), line.size());
}

// The result of each line is dropped here, so a refused line shows only in what a test reads back.
ResponseHeaders headOf(std::initializer_list<std::string> lines) {
    ResponseHeaders head;
    for (const std::string &line : lines)
        add(head, line + "\r\n");
    add(head, "\r\n");
    return head;
}

// Zero means "not a status line". The code needs three digits, so "20" gives 0, but the reason
// text may be missing, as in "HTTP/2 404".
TEST(ResponseHeaders, StatusLines) {
    struct Case {
        const char *line;
        int status;
    } cases[] = {
        {"HTTP/1.0 200 OK", 200},
        {"HTTP/1.1 302 Found", 302},
        {"HTTP/2 404", 404},
        {"ICY 200 OK", 200},
        {"icy 401 Unauthorized", 401},
        {"HTTP/1.1 20 OK", 0},
        {"HTTP/1.1 abc", 0},
        {"HTTP/1.1", 0},
        {"Content-Type: audio/mpeg", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseStatusLine(c.line), c.status) << c.line;
}

TEST(ResponseHeaders, FieldsAreFoundWithoutRegardToCaseAndTrimmed) {
    // To become "audio/mpeg" the type must lose its parameter, the space before the semicolon and
    // its capitals.
    const ResponseHeaders head =
        headOf({"ICY 200 OK", "content-TYPE:  Audio/MPEG ; charset=x", "icy-name:My Radio ", "icy-br: 256"});
    EXPECT_TRUE(head.complete());
    EXPECT_TRUE(head.isSuccess());
    EXPECT_EQ(head.contentType(), "audio/mpeg");
    EXPECT_EQ(head.field("ICY-NAME"), "My Radio");
    EXPECT_EQ(head.field("missing"), "");
    EXPECT_EQ(head.icyBitrateKbps(), 256);
}

TEST(ResponseHeaders, ANewStatusLineForgetsTheRedirectsHead) {
    ResponseHeaders head;
    add(head, "HTTP/1.1 302 Found\r\n");
    add(head, "Location: http://other/\r\n");
    add(head, "icy-metaint: 100\r\n");
    EXPECT_EQ(add(head, "\r\n"), ResponseHeaders::LineResult::Complete);
    EXPECT_TRUE(head.isRedirect());
    // This line reopens a completed head, so complete() is false until the next blank line. The
    // interval of 100 must go as well, or the answer, which sent none, would seem to carry
    // metadata.
    add(head, "HTTP/1.0 200 OK\r\n");
    EXPECT_FALSE(head.complete());
    add(head, "Content-Type: audio/aac\r\n");
    add(head, "\r\n");
    EXPECT_FALSE(head.isRedirect());
    EXPECT_EQ(head.icyMetaint(), 0u);
    EXPECT_EQ(head.contentType(), "audio/aac");
}

TEST(ResponseHeaders, RedirectNeedsALocation) {
    EXPECT_FALSE(headOf({"HTTP/1.1 301 Moved"}).isRedirect());
    EXPECT_TRUE(headOf({"HTTP/1.1 301 Moved", "Location: /x"}).isRedirect());
}

// A value over the limit is not clamped: 16777216 is kept, while 16777217 gives 0, the same as a
// missing or malformed field.
TEST(ResponseHeaders, MetaintValues) {
    struct Case {
        const char *value;
        std::uint64_t metaint;
    } cases[] = {
        {"16000", 16000},
        {"1", 1},
        {"0", 0},
        {"-1", 0},
        {"-16000", 0},
        {"abc", 0},
        {"16000abc", 0},
        {"", 0},
        {"16777216", ResponseHeaders::kMaxMetaint},
        {"16777217", 0},
        {"99999999999999999999999999", 0},
        {" 8192 ", 8192},
    };
    for (const Case &c : cases)
        EXPECT_EQ(headOf({"HTTP/1.0 200 OK", std::string("icy-metaint:") + c.value}).icyMetaint(), c.metaint)
            << "'" << c.value << "'";
    EXPECT_EQ(headOf({"HTTP/1.0 200 OK"}).icyMetaint(), 0u);
}

// The first number of a list counts. An unusable rate, zero included, gives nullopt, not 0 as for
// the interval.
TEST(ResponseHeaders, BitrateValues) {
    EXPECT_EQ(headOf({"ICY 200 OK", "icy-br: 128,128"}).icyBitrateKbps(), 128);
    EXPECT_EQ(headOf({"ICY 200 OK", "icy-br: 0"}).icyBitrateKbps(), std::nullopt);
    EXPECT_EQ(headOf({"ICY 200 OK", "icy-br: fast"}).icyBitrateKbps(), std::nullopt);
    EXPECT_EQ(headOf({"ICY 200 OK", "icy-br: 99999999999"}).icyBitrateKbps(), std::nullopt);
}

TEST(ResponseHeaders, OversizedOrEndlessHeadIsRefused) {
    ResponseHeaders longLines;
    add(longLines, "HTTP/1.1 200 OK\r\n");
    // This line alone is longer than a whole head may be, so it is refused however little came
    // before it.
    const std::string big = "X-Big: " + std::string(ResponseHeaders::kMaxHeadBytes, 'a') + "\r\n";
    EXPECT_EQ(add(longLines, big), ResponseHeaders::LineResult::TooLarge);

    ResponseHeaders manyLines;
    add(manyLines, "HTTP/1.1 200 OK\r\n");
    ResponseHeaders::LineResult last = ResponseHeaders::LineResult::More;
    for (int i = 0; i < 100000 && last == ResponseHeaders::LineResult::More; ++i)
        last = add(manyLines, "X-Line-" + std::to_string(i) + ": v\r\n");
    EXPECT_EQ(last, ResponseHeaders::LineResult::TooLarge);
}

TEST(ResponseHeaders, NewAnswersDoNotResetTheLimits) {
    // Status lines inside one unfinished head are lines of that head.
    ResponseHeaders statusLines;
    ResponseHeaders::LineResult last = ResponseHeaders::LineResult::More;
    int fed = 0;
    // The increment runs before the condition is tested again, so fed includes the refused line:
    // at most kMaxHeadLines accepted plus one.
    for (; fed < 100000 && last == ResponseHeaders::LineResult::More; ++fed)
        last = add(statusLines, "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(last, ResponseHeaders::LineResult::TooLarge);
    EXPECT_LE(fed, static_cast<int>(ResponseHeaders::kMaxHeadLines) + 1);

    // Interim answers count towards the real one, and there are few of them.
    ResponseHeaders interim;
    last = ResponseHeaders::LineResult::More;
    for (fed = 0; fed < 100000 && last != ResponseHeaders::LineResult::TooLarge; ++fed) {
        last = add(interim, "HTTP/1.1 100 Continue\r\n");
        // A blank line sent after the refusal would overwrite the result that ends the loop.
        if (last != ResponseHeaders::LineResult::TooLarge)
            last = add(interim, "\r\n");
    }
    EXPECT_EQ(last, ResponseHeaders::LineResult::TooLarge);
    // The answer after kMaxInterimAnswers interim ones may still be the real
    // one; when it is one more interim answer, the next status line is refused.
    EXPECT_EQ(fed, ResponseHeaders::kMaxInterimAnswers + 2);

    // A few interim answers, a redirect, then the answer: all within limits,
    // and the answer's limits start afresh after the redirect.
    ResponseHeaders chain;
    for (int i = 0; i < ResponseHeaders::kMaxInterimAnswers; ++i) {
        add(chain, "HTTP/1.1 103 Early Hints\r\n");
        add(chain, "Link: </style.css>; rel=preload\r\n");
        ASSERT_EQ(add(chain, "\r\n"), ResponseHeaders::LineResult::Complete);
    }
    add(chain, "HTTP/1.1 302 Found\r\n");
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(add(chain, "X-Redirect-" + std::to_string(i) + ": v\r\n"),
                  ResponseHeaders::LineResult::More);
    add(chain, "Location: http://other/\r\n");
    ASSERT_EQ(add(chain, "\r\n"), ResponseHeaders::LineResult::Complete);
    EXPECT_TRUE(chain.isRedirect());
    add(chain, "HTTP/1.1 200 OK\r\n");
    // Status line, fields and blank line add up to exactly kMaxHeadLines: with a limit of 100, 1 +
    // 98 + 1. Lines still counted from the redirect would push this head over.
    for (std::size_t i = 0; i + 2 < ResponseHeaders::kMaxHeadLines; ++i)
        ASSERT_EQ(add(chain, "X-Answer-" + std::to_string(i) + ": v\r\n"), ResponseHeaders::LineResult::More);
    EXPECT_EQ(add(chain, "\r\n"), ResponseHeaders::LineResult::Complete);
    EXPECT_TRUE(chain.isSuccess());
}

TEST(ResponseHeaders, DownloadCallbackListIsNulSeparatedAndEndsWithAnEmptyString) {
    const ResponseHeaders head = headOf({"ICY 200 OK", "icy-metaint:16000"});
    const std::string list = head.asNulSeparatedList();
    // The length is given because the constructor would otherwise stop at the first NUL: 10 + 1
    // for the status line, 17 + 1 for the field, and 1 for the closing empty string make 30.
    EXPECT_EQ(list, std::string("ICY 200 OK\0icy-metaint:16000\0\0", 30));
}

TEST(ResponseHeaders, NulBytesInALineNeitherSplitItNorEndTheList) {
    ResponseHeaders head;
    add(head, "HTTP/1.0 200 OK\r\n");
    add(head, std::string("X-A: a\0b\r\n", 10));
    // A line holding just a NUL is not a blank line: it becomes a single space, and the head goes
    // on to take the content type.
    add(head, std::string("\0\r\n", 3));
    add(head, "Content-Type: audio/mpeg\r\n");
    add(head, "\r\n");
    EXPECT_EQ(head.asNulSeparatedList(),
              std::string("HTTP/1.0 200 OK\0X-A: a b\0 \0Content-Type: audio/mpeg\0\0", 53));
    EXPECT_EQ(head.contentType(), "audio/mpeg");
}

} // namespace
} // namespace lumenaudio
