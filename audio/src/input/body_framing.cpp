/*
 * Separates payload from framing while the body arrives in pieces of any size. The constructor
 * chooses the mode: chunked coding goes before Content-Length, and without either the body runs
 * until the close. feed() passes payload on straight from the caller's memory, and state_, left_
 * and line_ carry over between calls, so a piece may end in the middle of a size line or chunk.
 * Done and Broken are final.
 */
#include "input/body_framing.h"

#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace lumenaudio {
namespace {

constexpr std::uint64_t kMaxChunkBytes = std::uint64_t(1) << 40;

bool isChunked(const ResponseHeaders &head) {
    return text::lower(head.field("transfer-encoding")).find("chunked") != std::string::npos;
}

// The Content-Length as a number, when it is one.
std::optional<std::uint64_t> contentLength(const ResponseHeaders &head) {
    const std::string value = head.field("content-length");
    // Up to 18 digits stay below 2^64, so stoull cannot overflow. A value turned down here leaves
    // the body running until the close.
    if (!text::allDigits(value) || value.size() > 18)
        return std::nullopt;
    return std::stoull(value);
}

} // namespace

BodyFraming::BodyFraming(const ResponseHeaders &head) : state_(State::UntilClose) {
    if (isChunked(head)) {
        state_ = State::ChunkSize;
    } else if (const auto length = contentLength(head)) {
        state_ = *length == 0 ? State::Done : State::Counted;
        left_ = *length;
    }
}

BodyFraming::Status BodyFraming::feed(const std::uint8_t *data, std::size_t size, const Sink &sink) {
    switch (state_) {
    case State::UntilClose:
        return size == 0 || sink(data, size) ? Status::More : Status::Refused;
    case State::Counted: {
        // Bytes past the counted length are not payload: with left_ at 100 and 150 bytes given,
        // the sink gets 100 and the body is Complete.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
        if (take > 0 && !sink(data, take))
            return Status::Refused;
        left_ -= take;
        if (left_ > 0)
            return Status::More;
        state_ = State::Done;
        return Status::Complete;
    }
    case State::Done:
        return Status::Complete;
    case State::Broken:
        return Status::Malformed;
    default:
        return feedChunked(data, size, sink);
    }
}

// False means either that the data ran out, with the partial line kept in line_ for the next call,
// or that the line grew too long, which sets Broken. After true the caller has to clear line_. CRs
// are dropped, so CRLF and a bare LF both end a line.
bool BodyFraming::takeLine(const std::uint8_t *data, std::size_t size, std::size_t &used) {
    while (used < size) {
        const char c = static_cast<char>(data[used++]);
        if (c == '\n')
            return true;
        if (c != '\r')
            line_.push_back(c);
        if (line_.size() > kMaxSizeLineBytes) {
            state_ = State::Broken;
            return false;
        }
    }
    return false;
}

bool BodyFraming::startChunk() {
    // The size in hexadecimal, then perhaps ";name=value" extensions.
    const std::string digits = text::trim(line_.substr(0, line_.find(';')));
    line_.clear();
    // Sixteen hexadecimal digits just fit in 64 bits, and the digit test keeps out signs and "0x",
    // which stoull would accept. A line "1a;x=y" gives 26.
    if (digits.empty() || digits.size() > 16 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return false;
    left_ = std::stoull(digits, nullptr, 16);
    if (left_ > kMaxChunkBytes)
        return false;
    state_ = left_ == 0 ? State::Trailer : State::ChunkData;
    return true;
}

BodyFraming::Status BodyFraming::feedChunked(const std::uint8_t *data, std::size_t size, const Sink &sink) {
    std::size_t used = 0;
    // Done gets one more round without bytes left, so a piece that ends exactly with the body
    // returns Complete and not More.
    while (used < size || state_ == State::Done) {
        switch (state_) {
        case State::ChunkSize:
            if (!takeLine(data, size, used))
                break;
            if (!startChunk())
                state_ = State::Broken;
            break;
        case State::ChunkData: {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - used));
            if (!sink(data + used, take))
                return Status::Refused;
            used += take;
            left_ -= take;
            if (left_ == 0)
                state_ = State::ChunkDataEnd;
            break;
        }
        case State::ChunkDataEnd:
            if (!takeLine(data, size, used))
                break;
            // Only a line end may follow the chunk's data; other characters mean that the size and
            // the data disagree.
            state_ = line_.empty() ? State::ChunkSize : State::Broken;
            line_.clear();
            break;
        case State::Trailer:
            if (!takeLine(data, size, used))
                break;
            // Trailer fields are read and dropped until the empty line that ends the body.
            if (line_.empty())
                state_ = State::Done;
            line_.clear();
            break;
        case State::Done:
            return Status::Complete;
        default:
            break;
        }
        if (state_ == State::Broken)
            return Status::Malformed;
    }
    return Status::More;
}

} // namespace lumenaudio
