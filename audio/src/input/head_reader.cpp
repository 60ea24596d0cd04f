/*
 * Gathers socket bytes in pending_ and passes each whole line, newline included, to head_. feed()
 * keeps the first status other than More, and after Complete pending_ holds the start of the body.
 */
#include "input/head_reader.h"

namespace lumenaudio {

HeadReader::Status HeadReader::feed(const char *data, std::size_t size) {
    if (status_ != Status::More)
        return status_;
    pending_.append(data, size);
    status_ = takeLines();
    // While the status is More, takeLines() leaves just an unfinished line in pending_, so this
    // bounds a line whose newline never comes.
    if (status_ == Status::More && pending_.size() > ResponseHeaders::kMaxHeadBytes)
        status_ = Status::LineTooLong;
    return status_;
}

HeadReader::Status HeadReader::takeLines() {
    std::size_t lineStart = 0;
    std::size_t lineEnd;
    Status status = Status::More;
    while (status == Status::More && (lineEnd = pending_.find('\n', lineStart)) != std::string::npos) {
        const char *line = pending_.data() + lineStart;
        const std::size_t lineSize = lineEnd + 1 - lineStart;
        lineStart = lineEnd + 1;
        if (statusLineDue_ && parseStatusLine(std::string(line, lineSize)) == 0) {
            status = Status::NoStatusLine;
            break;
        }
        statusLineDue_ = false;
        switch (head_.addLine(line, lineSize)) {
        case ResponseHeaders::LineResult::TooLarge:
            status = Status::TooLarge;
            break;
        case ResponseHeaders::LineResult::More:
            break;
        case ResponseHeaders::LineResult::Complete:
            // An interim answer is followed by another status line.
            if (head_.isInformational())
                statusLineDue_ = true;
            else
                status = Status::Complete;
            break;
        }
    }
    // Erased only after the loop, because line points into pending_.
    pending_.erase(0, lineStart);
    return status;
}

} // namespace lumenaudio
