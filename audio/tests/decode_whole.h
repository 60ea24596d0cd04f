// A decoder back-end run over a byte stream as the decoder thread runs it:
// open, then every piece, then what it still holds at the end.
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

// A new link of a chained Ogg stream, where it starts in the decoded audio.
struct OggLinkChange {
    double atSeconds;
    std::string comments; // "key=value\0...\0\0"
};

struct Decoded {
    std::optional<DecodeFailure> failure;
    SourceFormat format;
    std::optional<std::string> firstOggComments;
    std::vector<float> samples;           // interleaved stereo at the output rate
    std::vector<std::uint64_t> positions; // of each piece, in order
    std::vector<OggLinkChange> oggLinks;
    int outputRate = kOutputRate;

    double seconds() const { return samples.size() / 2.0 / outputRate; }
};

// Decodes what the ring holds (and what is written to it meanwhile) until
// the back-end says the stream ended or stop is set. makeBackend(const
// BackendSetup &) gives the back-end (nullptr: NoDecoder).
template <typename MakeBackend>
Decoded decodeRing(RingBuffer &ring, const std::string &contentType, int outputRate,
                   const std::atomic<bool> &stop, MakeBackend makeBackend) {
    RingAudioBytes audio(ring);
    const std::unique_ptr<DecoderBackend> backend = makeBackend(BackendSetup{audio, stop, outputRate});
    Decoded result;
    result.outputRate = outputRate;
    if (!backend) {
        result.failure = DecodeFailure::NoDecoder;
        return result;
    }
    result.failure = backend->open(contentType);
    if (result.failure)
        return result;
    result.format = backend->format();
    result.firstOggComments = backend->firstOggComments();
    DecodedPiece piece;
    while (backend->next(piece)) {
        if (piece.oggLinkComments)
            result.oggLinks.push_back({result.seconds(), *piece.oggLinkComments});
        result.samples.insert(result.samples.end(), piece.samples.begin(), piece.samples.end());
        result.positions.push_back(piece.bytePosition);
    }
    backend->drain(result.samples);
    return result;
}

// The same over a whole byte stream, as the decoder thread runs it: open,
// then every piece, then what the back-end still holds at the end.
template <typename MakeBackend>
Decoded decodeWhole(const std::vector<std::uint8_t> &bytes, const std::string &contentType, int outputRate,
                    MakeBackend makeBackend) {
    RingBuffer ring(bytes.size() + 1);
    ring.write(bytes.data(), bytes.size());
    ring.finish();
    const std::atomic<bool> stop{false};
    return decodeRing(ring, contentType, outputRate, stop, makeBackend);
}

} // namespace lumenaudio::test
