/*
 * Gathers the header lines of one answer and reads fields out of them on demand. A transfer can
 * bring several heads, so addLine() looks for a status line whenever no head is under way and has
 * beginAnswer() drop the earlier one. Each field lookup scans the kept lines anew; nothing is
 * parsed ahead.
 */
#include "input/response_headers.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>

namespace lumenaudio {
namespace {

using text::lower;
using text::trim;

bool startsWithNoCase(const std::string &s, const char *prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) !=
                                 std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Leading decimal digits of s as a number; nullopt if there are none or it
// exceeds limit.
std::optional<std::uint64_t> leadingNumber(const std::string &s, std::uint64_t limit) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(s[i] - '0');
        // Checked after each digit, so value is at most limit before the next multiplication and
        // cannot wrap however long the digits run.
        if (value > limit)
            return std::nullopt;
    }
    if (i == 0)
        return std::nullopt;
    return value;
}

} // namespace

int parseStatusLine(const std::string &line) {
    std::string rest;
    // Both cuts leave a space before the code: "HTTP/1.1 200 OK" becomes "1.1 200 OK", and "ICY
    // 200 OK" becomes " 200 OK" with its space kept.
    if (startsWithNoCase(line, "HTTP/"))
        rest = line.substr(5);
    else if (startsWithNoCase(line, "ICY "))
        rest = line.substr(3);
    else
        return 0;
    const std::size_t space = rest.find(' ');
    if (space == std::string::npos)
        return 0;
    const std::string code = rest.substr(space + 1, 3);
    // A code cut short by the line's end, such as "20", stops here, so stoi only sees three
    // digits.
    if (code.size() != 3 || !text::allDigits(code))
        return 0;
    return std::stoi(code);
}

ResponseHeaders::LineResult ResponseHeaders::addLine(const char *data, std::size_t size) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A NUL byte would cut the line in two in the NUL-separated head the
    // download callback gets, or end that head early.
    std::replace(line.begin(), line.end(), '\0', ' ');
    const bool startsAnswer = lines_.empty() || complete_;
    if (startsAnswer) {
        const int status = parseStatusLine(line);
        if (status != 0) {
            // Still asks about the previous answer, so this must come before beginAnswer()
            // replaces the status. Eight interim heads may precede an answer; whatever starts
            // after a ninth is refused.
            if (complete_ && isInformational() && ++interimAnswers_ > kMaxInterimAnswers)
                return LineResult::TooLarge;
            beginAnswer(status);
        }
    }
    if (line.empty()) {
        complete_ = true;
        return LineResult::Complete;
    }
    bytes_ += size;
    if (bytes_ > kMaxHeadBytes || ++lineCount_ > kMaxHeadLines)
        return LineResult::TooLarge;
    lines_.push_back(std::move(line));
    return LineResult::More;
}

void ResponseHeaders::beginAnswer(int status) {
    // An interim answer's head counts towards the limits of the answer it
    // precedes; a redirect's head does not.
    if (!isInformational()) {
        bytes_ = 0;
        lineCount_ = 0;
        interimAnswers_ = 0;
    }
    lines_.clear();
    complete_ = false;
    // Set last, because the test above needs the previous answer's status.
    status_ = status;
}

std::string ResponseHeaders::field(const std::string &name) const {
    const std::string wanted = lower(name);
    for (const std::string &line : lines_) {
        const std::size_t colon = line.find(':');
        // The status line is kept in lines_ too and usually drops out here for want of a colon.
        if (colon == std::string::npos)
            continue;
        if (lower(trim(line.substr(0, colon))) == wanted)
            return trim(line.substr(colon + 1));
    }
    return {};
}

std::string ResponseHeaders::contentType() const {
    std::string type = field("content-type");
    const std::size_t semicolon = type.find(';');
    if (semicolon != std::string::npos)
        type.resize(semicolon);
    return lower(trim(type));
}

std::uint64_t ResponseHeaders::icyMetaint() const {
    const std::string value = field("icy-metaint");
    // The whole value must be digits: "16000x" gives 0, though leadingNumber() alone would take
    // 16000 from it.
    const auto number = text::allDigits(value) ? leadingNumber(value, kMaxMetaint) : std::nullopt;
    if (!number)
        return 0;
    return *number;
}

std::optional<int> ResponseHeaders::icyBitrateKbps() const {
    // Text after the digits is accepted here: "128,128" gives 128.
    const auto number = leadingNumber(field("icy-br"), 100000);
    if (!number || *number == 0)
        return std::nullopt;
    return static_cast<int>(*number);
}

std::string ResponseHeaders::asNulSeparatedList() const {
    std::string out;
    for (const std::string &line : lines_) {
        out += line;
        out.push_back('\0');
    }
    out.push_back('\0');
    return out;
}

} // namespace lumenaudio
