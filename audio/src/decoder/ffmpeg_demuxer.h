// FFmpeg's demuxer over the audio bytes: a non-seekable AVIOContext whose
// reads block on the download buffer, the format context on top of it, and the one
// audio track the stream plays.
#pragma once

#include "decoder/audio_bytes.h"
#include "decoder/decode_failure.h"

#include <atomic>
#include <optional>
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct AVCodec;

namespace lumenaudio {

class FfmpegDemuxer {
public:
    static constexpr int kIoBufferBytes = 4096;
    static constexpr std::int64_t kMaxProbeBytes = 256 * 1024;

    FfmpegDemuxer(AudioBytes &bytes, const std::atomic<bool> &stop);
    ~FfmpegDemuxer();

    FfmpegDemuxer(const FfmpegDemuxer &) = delete;
    FfmpegDemuxer &operator=(const FfmpegDemuxer &) = delete;

    // Opens the demuxer and finds the audio track. nullopt once it is open,
    // else why not.
    std::optional<DecodeFailure> open(const std::string &contentType);

    // FFmpeg's AVStream of the audio track (FFmpeg's word; not the
    // engine's stream).
    AVStream *audioTrack() const { return audioTrack_; }
    const AVCodec *codec() const { return codec_; }
    bool isOgg() const { return isOgg_; }
    std::int64_t bitRate() const;

    // The next packet of the audio track: 0, AVERROR_EOF at the end, or
    // another negative error: damaged input (or a packet the demuxer refuses,
    // like the zero-length one Liquidsoap ends each Ogg link with), after
    // which the next call reads on behind it.
    int readPacket(AVPacket *packet);
    // Audio bytes taken from the download buffer so far.
    std::uint64_t bytesTaken() const { return bytes_.position(); }
    // Byte position, in the downloaded audio bytes, of the packet just read.
    std::uint64_t positionOf(const AVPacket *packet) const;

private:
    int firstAudioTrack() const;
    static int readBytes(void *opaque, std::uint8_t *buffer, int size);
    static int interrupted(void *opaque);

    AudioBytes &bytes_;
    const std::atomic<bool> &stop_;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
    AVStream *audioTrack_ = nullptr;
    const AVCodec *codec_ = nullptr;
    bool isOgg_ = false;
    std::optional<int> headerBitrateKbps_;
};

} // namespace lumenaudio
