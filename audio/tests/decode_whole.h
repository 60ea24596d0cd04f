// A decoder back-end run over a whole byte stream, as the decoder thread runs
// it: open, then every piece, then what it still holds at the end.
#pragma once

#include "buffer/ring_buffer.h"
#include "decoder/decoder_backend.h"
#include "decoder/ring_audio_bytes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenaudio::test {

// The output rate the back-ends decode to in these tests, as the player's.
constexpr int kOutputRate = 44100;

struct Decoded {
    std::optional<DecodeFailure> failure;
    SourceFormat format;
    std::vector<float> samples;           // interleaved stereo at the output rate
    std::vector<std::uint64_t> positions; // of each piece, in order
};

// makeBackend(const BackendSetup &) gives the back-end (nullptr: NoDecoder).
template <typename MakeBackend>
Decoded decodeWhole(const std::vector<std::uint8_t> &bytes, const std::string &contentType, int outputRate,
                    MakeBackend makeBackend) {
    RingBuffer ring(bytes.size() + 1);
    ring.write(bytes.data(), bytes.size());
    ring.finish();
    RingAudioBytes audio(ring);
    const std::atomic<bool> stop{false};
    const std::unique_ptr<DecoderBackend> backend = makeBackend(BackendSetup{audio, stop, outputRate});
    Decoded result;
    if (!backend) {
        result.failure = DecodeFailure::NoDecoder;
        return result;
    }
    result.failure = backend->open(contentType);
    if (result.failure)
        return result;
    result.format = backend->format();
    DecodedPiece piece;
    while (backend->next(piece)) {
        result.samples.insert(result.samples.end(), piece.samples.begin(), piece.samples.end());
        result.positions.push_back(piece.bytePosition);
    }
    backend->drain(result.samples);
    return result;
}

} // namespace lumenaudio::test
