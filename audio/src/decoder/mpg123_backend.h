// The MP3 back-end: MPEG audio (layers I-III) decoded by libmpg123, fed from
// the audio bytes, to stereo float at the frames' own rate (libmpg123 mixes
// mono to both channels), then brought to the output rate by libsyn123's
// resampler (Mp3RateConverter). ID3v2 tags in front are read past. No
// FFmpeg call.
#pragma once

#include "decoder/decoder_backend.h"
#include "decoder/mp3_rate_converter.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

namespace lumenaudio {

class Mpg123Backend final : public DecoderBackend {
public:
    // Bytes handed to libmpg123 at a time.
    static constexpr std::size_t kFeedBytes = 4096;
    // Bytes read in search of the first frame, after the ID3v2 tags, before
    // the stream counts as no MPEG audio (as many as FFmpeg probes).
    static constexpr std::uint64_t kMaxSearchBytes = 256 * 1024;
    // ID3v2 tags in front of the first frame (cover art makes one of
    // megabytes) up to this many bytes in all; more counts as no audio.
    static constexpr std::uint64_t kMaxTagBytes = 16 * 1024 * 1024;

    explicit Mpg123Backend(const BackendSetup &setup);
    ~Mpg123Backend() override;

    Mpg123Backend(const Mpg123Backend &) = delete;
    Mpg123Backend &operator=(const Mpg123Backend &) = delete;

    std::optional<DecodeFailure> open(const std::string &contentType) override;
    SourceFormat format() const override { return format_; }
    std::optional<std::string> firstOggComments() override { return std::nullopt; }
    bool next(DecodedPiece &piece) override;
    // The resampler answers each frame with all of its output at once: it
    // holds nothing at the end.
    void drain(std::vector<float> &) override {}

private:
    // Reads past the ID3v2 tags in front of the first frame.
    std::optional<DecodeFailure> skipTags();
    // Hands libmpg123 the next bytes; false at the end of the bytes or on a stop.
    bool feed();
    // Starts a fresh decoder at the next byte (after damage it cannot step over).
    bool restart();
    // Follows libmpg123's output format (the frames' own rate) with the
    // resampler; false if the format cannot be played.
    bool takeFormat();
    std::optional<DecodeFailure> failWith(DecodeFailure failure, const char *what);

    AudioBytes &bytes_;
    const std::atomic<bool> &stop_;
    mpg123_handle_struct *handle_ = nullptr;
    // Byte position where the bytes libmpg123 counts from begin: after the
    // tags in front, or where it last restarted.
    std::uint64_t handleOrigin_ = 0;
    SourceFormat format_;
    Mp3RateConverter rate_;
    std::array<unsigned char, kFeedBytes> input_{};
};

} // namespace lumenaudio
