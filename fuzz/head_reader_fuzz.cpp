// The own client's head reader on the bytes a server sends, in the pieces a
// socket may hand them over. Input: a seed for the cut points (4 bytes), then
// the bytes. Checks: the same head and body start however the bytes are cut,
// and a finished head is the real answer's, within the head's limits.
#include "fuzz_input.h"
#include "input/head_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using lumenaudio::HeadReader;
using lumenaudio::ResponseHeaders;

struct Reading {
    HeadReader::Status status = HeadReader::Status::More;
    std::string list; // the head as the download callback gets it
    std::string body; // what followed the head, with the bytes not fed yet
};

// Feeds the bytes all at once, or in the pieces cuts gives.
Reading read(const std::string &bytes, lumenharbor::fuzz::Pieces *cuts) {
    HeadReader reader;
    Reading result;
    std::size_t at = 0;
    while (at < bytes.size() && result.status == HeadReader::Status::More) {
        const std::size_t piece = cuts != nullptr ? cuts->next(bytes.size() - at) : bytes.size() - at;
        result.status = reader.feed(bytes.data() + at, piece);
        at += piece;
    }
    if (result.status == HeadReader::Status::Complete) {
        result.list = reader.head().asNulSeparatedList();
        result.body = reader.takeBodyStart() + bytes.substr(at);
        FUZZ_CHECK(reader.head().complete());
        FUZZ_CHECK(!reader.head().isInformational());
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    lumenharbor::fuzz::FuzzInput input(data, size);
    lumenharbor::fuzz::Pieces cuts(input.u32(), 1, 64);
    const std::string bytes = input.restText();

    const Reading whole = read(bytes, nullptr);
    const Reading cut = read(bytes, &cuts);
    FUZZ_CHECK(whole.status == cut.status);
    FUZZ_CHECK(whole.list == cut.list);
    FUZZ_CHECK(whole.body == cut.body);
    if (whole.status == HeadReader::Status::Complete) {
        FUZZ_CHECK(whole.list.size() <= ResponseHeaders::kMaxHeadBytes + ResponseHeaders::kMaxHeadLines + 1);
        FUZZ_CHECK(bytes.size() >= whole.body.size());
        FUZZ_CHECK(bytes.compare(bytes.size() - whole.body.size(), whole.body.size(), whole.body) == 0);
    }
    return 0;
}
