// Where a response body ends and what of it is payload: until the server
// closes, a Content-Length, or HTTP/1.1's chunked coding (a hexadecimal
// size line before each chunk, a zero size and optional trailer at the end).
#pragma once

#include "input/response_headers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumenaudio {

class BodyFraming {
public:
    // A chunk-size line longer than this is no size line.
    static constexpr std::size_t kMaxSizeLineBytes = 1024;

    explicit BodyFraming(const ResponseHeaders &head);

    enum class Status {
        More,      // the body goes on
        Complete,  // the body is whole; what follows is not part of it
        Malformed, // a chunk size or chunk end that is none
        Refused,   // the payload sink returned false
    };
    // Payload pieces go to sink in order; a sink returning false stops here.
    using Sink = std::function<bool(const std::uint8_t *data, std::size_t size)>;
    Status feed(const std::uint8_t *data, std::size_t size, const Sink &sink);

private:
    enum class State { UntilClose, Counted, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done, Broken };

    Status feedChunked(const std::uint8_t *data, std::size_t size, const Sink &sink);
    // Completes a line of the chunked framing; true when one is whole in line_.
    bool takeLine(const std::uint8_t *data, std::size_t size, std::size_t &used);
    bool startChunk(); // from the size line in line_

    State state_;
    std::uint64_t left_ = 0; // bytes of the counted body or of the current chunk
    std::string line_;       // a size or trailer line being collected
};

} // namespace lumenaudio
