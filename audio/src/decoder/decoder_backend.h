// What decodes a stream's audio bytes: the MP3 decoder (libmpg123) for MPEG
// audio, FFmpeg for everything else. Both hand out interleaved stereo float
// at the output rate in pieces that carry the byte position they were decoded
// from, so an ICY change is heard with the audio it came with. Used on the
// decoder thread only.
#pragma once

#include "decoder/audio_bytes.h"
#include "decoder/decode_failure.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumenaudio {

struct BackendSetup {
    AudioBytes &bytes;
    const std::atomic<bool> &stop; // set when the stream stops: every wait ends
    int outputRate;
};

// What the stream turned out to be.
struct SourceFormat {
    std::string codec;        // e.g. "mp3", "vorbis"
    int sampleRate = 0;       // Hz, before resampling
    int channels = 0;         // before mixing to stereo
    std::int64_t bitRate = 0; // bit/s, 0 when unknown
};

// Decoded audio and what starts with it.
struct DecodedPiece {
    std::vector<float> samples;     // interleaved stereo at the output rate; may be empty
    std::uint64_t bytePosition = 0; // where its input starts in the audio bytes
    // A new link of a chained Ogg stream starts here: its comments as
    // "key=value\0...\0\0".
    std::optional<std::string> oggLinkComments;
};

class DecoderBackend {
public:
    virtual ~DecoderBackend() = default;

    // Finds the format from the stream's first bytes, reading only what that
    // needs. nullopt once decoding can start, else why not.
    virtual std::optional<DecodeFailure> open(const std::string &contentType) = 0;
    // Once open.
    virtual SourceFormat format() const = 0;
    // The first Ogg link's comments; nullopt when the stream is not Ogg.
    virtual std::optional<std::string> firstOggComments() = 0;
    // Decodes on until there is a piece (true) or the bytes ended or the
    // stream stops (false). Damaged input is skipped. piece is overwritten.
    virtual bool next(DecodedPiece &piece) = 0;
    // After the end: appends what the decoder still holds.
    virtual void drain(std::vector<float> &out) = 0;
};

} // namespace lumenaudio
