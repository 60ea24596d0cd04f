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

    // Converts every frame the decoder has ready into out.
    void receiveFrames(std::vector<float> &out);

    const std::atomic<bool> &stop_;
    FfmpegDemuxer demuxer_;
    Resampler resampler_;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
};

} // namespace lumenaudio
