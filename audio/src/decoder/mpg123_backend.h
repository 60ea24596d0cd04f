// The MP3 back-end: MPEG audio (layers I-III) decoded by libmpg123, fed from
// the audio bytes, straight to stereo float at the output rate (libmpg123
// mixes mono to both channels and resamples itself). No FFmpeg call.
#pragma once

#include "decoder/decoder_backend.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

namespace lumenaudio {

class Mpg123Backend final : public DecoderBackend {
public:
    // Bytes handed to libmpg123 at a time.
    static constexpr std::size_t kFeedBytes = 4096;
    // Bytes read in search of the first frame before the stream counts as
    // no MPEG audio (as many as FFmpeg probes).
    static constexpr std::uint64_t kMaxSearchBytes = 256 * 1024;

    explicit Mpg123Backend(const BackendSetup &setup);
    ~Mpg123Backend() override;

    Mpg123Backend(const Mpg123Backend &) = delete;
    Mpg123Backend &operator=(const Mpg123Backend &) = delete;

    std::optional<DecodeFailure> open(const std::string &contentType) override;
    SourceFormat format() const override { return format_; }
    std::optional<std::string> firstOggComments() override { return std::nullopt; }
    bool next(DecodedPiece &piece) override;
    void drain(std::vector<float> &) override {}

private:
    // Hands libmpg123 the next bytes; false at the end of the bytes or on a stop.
    bool feed();
    // Starts a fresh decoder at the next byte (after damage it cannot step over).
    bool restart();
    std::optional<DecodeFailure> failWith(DecodeFailure failure, const char *what);

    AudioBytes &bytes_;
    const std::atomic<bool> &stop_;
    const int outputRate_;
    mpg123_handle_struct *handle_ = nullptr;
    // Byte position where the bytes libmpg123 counts from begin: 0, or where
    // it last restarted.
    std::uint64_t handleOrigin_ = 0;
    SourceFormat format_;
    std::array<unsigned char, kFeedBytes> input_{};
};

} // namespace lumenaudio
