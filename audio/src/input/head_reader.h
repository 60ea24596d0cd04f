// The own client's reader of a response head from the bytes as they come off
// the socket: it splits them into lines for ResponseHeaders, skips interim
// (1xx) answers, and stops at the end of the head of the real answer, keeping
// what came after it as the start of the body. Bytes may come in any pieces.
// No I/O of its own; used on the download thread only.
#pragma once

#include "input/response_headers.h"

#include <cstddef>
#include <string>

namespace lumenaudio {

class HeadReader {
public:
    enum class Status {
        More,         // the head goes on
        Complete,     // the real answer's head is whole: head() and takeBodyStart()
        NoStatusLine, // an answer that does not begin with a status line
        LineTooLong,  // a line longer than a whole head may be
        TooLarge,     // more lines, bytes or interim answers than a head may have
    };

    // Takes the next bytes. Once it returned anything but More, it takes no more.
    Status feed(const char *data, std::size_t size);

    const ResponseHeaders &head() const { return head_; }
    // After Complete: the bytes that came after the head.
    std::string takeBodyStart() { return std::move(pending_); }

private:
    Status takeLines();

    ResponseHeaders head_;
    std::string pending_; // bytes not yet split into lines
    bool statusLineDue_ = true;
    Status status_ = Status::More;
};

} // namespace lumenaudio
