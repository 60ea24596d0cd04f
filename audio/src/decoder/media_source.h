// The demuxing side of the decoder: a non-seekable AVIOContext whose reads
// block on the download buffer, and the FFmpeg format context on top of it.
#pragma once

#include "buffer/ring_buffer.h"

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

class MediaSource {
public:
    static constexpr int kIoBufferBytes = 4096;
    static constexpr std::int64_t kMaxProbeBytes = 256 * 1024;

    MediaSource(RingBuffer &ring, const std::atomic<bool> &stop);
    ~MediaSource();

    MediaSource(const MediaSource &) = delete;
    MediaSource &operator=(const MediaSource &) = delete;

    // Opens the demuxer and finds the audio stream. Returns BASS_OK or the
    // error code that tells why not.
    int open(const std::string &contentType);

    AVStream *audioStream() const { return stream_; }
    const AVCodec *codec() const { return codec_; }
    bool isOgg() const { return isOgg_; }
    std::int64_t bitRate() const;

    // The next packet of the audio stream: 0, AVERROR_EOF at the end, or
    // another negative error.
    int readPacket(AVPacket *packet);
    // Byte position, in the downloaded audio bytes, of the packet just read.
    std::uint64_t positionOf(const AVPacket *packet) const;

private:
    int firstAudioStream() const;
    static int readBytes(void *opaque, std::uint8_t *buffer, int size);
    static int interrupted(void *opaque);

    RingBuffer &ring_;
    const std::atomic<bool> &stop_;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
    AVStream *stream_ = nullptr;
    const AVCodec *codec_ = nullptr;
    bool isOgg_ = false;
    std::optional<int> headerBitrateKbps_;
};

} // namespace lumenaudio
