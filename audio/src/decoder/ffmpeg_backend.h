// The FFmpeg back-end: FFmpeg's demuxer and decoder for every format but
// MPEG audio (Ogg Vorbis and Opus, chained Ogg, AAC, FLAC ...), converted
// by the resampler. Built into the FFmpeg module (ffmpeg_module_entry.cpp).
#pragma once

#include "decoder/decoder_backend.h"
#include "decoder/ffmpeg_demuxer.h"
#include "decoder/resampler.h"

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace lumenaudio {

class FfmpegBackend final : public DecoderBackend {
public:
    explicit FfmpegBackend(const BackendSetup &setup);
    ~FfmpegBackend() override;

    std::optional<DecodeFailure> open(const std::string &contentType) override;
    SourceFormat format() const override;
    std::optional<std::string> firstOggComments() override;
    bool next(DecodedPiece &piece) override;
    void drain(std::vector<float> &out) override;

private:
    struct CodecDeleter {
        void operator()(AVCodecContext *codec) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket *packet) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame *frame) const;
    };

    // A stretch of damaged input: packets the demuxer or the decoder
    // refused one after another with no audio decoded in between. It is
    // skipped while it stays short; a longer one (garbage that never turns
    // back into audio, or a demuxer that fails without reading on) ends the
    // stream.
    struct DamageRun {
        static constexpr int kMaxFailures = 64;
        static constexpr std::uint64_t kMaxBytes = 256 * 1024;

        int failures = 0;
        std::uint64_t startByte = 0; // audio bytes taken when it began

        // Counts one more failure at byte; false when the run is too long.
        bool extend(std::uint64_t byte);
        void end() { failures = 0; }
    };

    // Converts every frame the decoder has ready into out; whether it failed.
    bool receiveFrames(std::vector<float> &out);
    // Reads on until a packet of the audio track is in packet_ (true), or the
    // bytes ended, the stream stops, or the damage does not end (false).
    bool readPacket();
    // Notes a refused packet or read; false when the stream must end.
    bool skipDamage(const char *what, int error);

    const std::atomic<bool> &stop_;
    FfmpegDemuxer demuxer_;
    Resampler resampler_;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    DamageRun damage_;
};

} // namespace lumenaudio
