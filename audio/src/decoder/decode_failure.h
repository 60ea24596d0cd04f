// Why the decoder could not start on a stream, in its own terms. The engine
// turns these into the codes of its C interface (core/stream.cpp).
#pragma once

namespace lumenaudio {

enum class DecodeFailure {
    NotAudio,    // no audio format found in the bytes, or no bytes at all
    NoDecoder,   // the format is known but nothing here decodes it
    OutOfMemory, // a decoder part could not be allocated
    Stopped,     // the stream was stopped while the format was sought
};

} // namespace lumenaudio
