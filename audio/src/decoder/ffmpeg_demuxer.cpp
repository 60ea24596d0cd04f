/*
 * Opens a live byte stream as an FFmpeg format context and hands out the packets of one audio
 * track. FFmpeg pulls its input through readBytes(), which takes from the audio bytes, and both
 * that callback and interrupted() look at the shared stop flag so that a blocked open or read can
 * end. open() looks at the first bytes, picks a demuxer, then settles the track and its codec. It
 * must succeed before readPacket() or positionOf() is used.
 */
#include "decoder/ffmpeg_demuxer.h"

#include "util/log.h"
#include "decoder/demuxer_choice.h"
#include "decoder/frame_bitrate.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace lumenaudio {

FfmpegDemuxer::FfmpegDemuxer(AudioBytes &bytes, const std::atomic<bool> &stop) : bytes_(bytes), stop_(stop) {}

FfmpegDemuxer::~FfmpegDemuxer() {
    // The format context goes first because it still refers to io_. With custom I/O, closing it
    // leaves io_ alone, so that is freed separately. The buffer is taken from io_ because FFmpeg
    // may have replaced the one allocated in open().
    if (format_ != nullptr)
        avformat_close_input(&format_);
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int FfmpegDemuxer::readBytes(void *opaque, std::uint8_t *buffer, int size) {
    auto *self = static_cast<FfmpegDemuxer *>(opaque);
    if (self->stop_)
        return AVERROR_EXIT;
    const std::size_t n = self->bytes_.read(buffer, static_cast<std::size_t>(size));
    // Zero bytes mean a stop or the end of the data. FFmpeg expects an error code for either, not
    // 0.
    if (n == 0)
        return self->stop_ ? AVERROR_EXIT : AVERROR_EOF;
    return static_cast<int>(n);
}

int FfmpegDemuxer::interrupted(void *opaque) { return static_cast<FfmpegDemuxer *>(opaque)->stop_ ? 1 : 0; }

std::optional<DecodeFailure> FfmpegDemuxer::open(const std::string &contentType) {
    std::uint8_t signature[kSignatureBytes] = {};
    const std::size_t got = bytes_.peek(signature, sizeof signature);
    // Tested before the byte count, so that a stop during the wait is not reported as a stream
    // without audio.
    if (stop_)
        return DecodeFailure::Stopped;
    if (got == 0)
        return DecodeFailure::NotAudio;
    const std::string demuxer = chooseDemuxer(contentType, signature, got);
    if (demuxer == "mp3" || demuxer == "aac") {
        std::vector<std::uint8_t> head(kBitrateSniffBytes);
        // Shrinks the buffer to the bytes that came, so the sniffers do not read the zero filling
        // as data.
        head.resize(bytes_.peek(head.data(), head.size()));
        headerBitrateKbps_ = demuxer == "mp3" ? mpegAudioBitrateKbps(head.data(), head.size())
                                              : adtsBitrateKbps(head.data(), head.size());
    }
    const AVInputFormat *forced = demuxer.empty() ? nullptr : av_find_input_format(demuxer.c_str());

    auto *ioBuffer = static_cast<std::uint8_t *>(av_malloc(kIoBufferBytes));
    if (ioBuffer == nullptr)
        return DecodeFailure::OutOfMemory;
    io_ = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, this, &FfmpegDemuxer::readBytes, nullptr, nullptr);
    if (io_ == nullptr) {
        // Until the context exists nothing else owns the buffer; from then on the destructor frees
        // both.
        av_free(ioBuffer);
        return DecodeFailure::OutOfMemory;
    }
    io_->seekable = 0;
    format_ = avformat_alloc_context();
    if (format_ == nullptr)
        return DecodeFailure::OutOfMemory;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->probesize = kMaxProbeBytes;
    format_->interrupt_callback.callback = &FfmpegDemuxer::interrupted;
    format_->interrupt_callback.opaque = this;

    // On failure FFmpeg frees the format context and sets format_ to null, so the destructor then
    // has only io_ left to free.
    const int opened = avformat_open_input(&format_, nullptr, forced, nullptr);
    if (stop_)
        return DecodeFailure::Stopped;
    if (opened < 0) {
        logDebug("no demuxer for the stream (content type '%s', forced '%s')", contentType.c_str(),
                 demuxer.c_str());
        return DecodeFailure::NotAudio;
    }
    isOgg_ = std::string(format_->iformat->name) == "ogg";
    logDebug("demuxer %s open after %lld bytes", format_->iformat->name,
             static_cast<long long>(bytes_.position()));

    // Most demuxers know the codec from the stream head; reading on to find
    // stream info costs buffered audio, so it is done only when needed.
    int index = firstAudioTrack();
    if (index < 0 || format_->streams[index]->codecpar->codec_id == AV_CODEC_ID_NONE) {
        if (avformat_find_stream_info(format_, nullptr) < 0 || stop_)
            return stop_ ? DecodeFailure::Stopped : DecodeFailure::NotAudio;
        // Looked up again, because reading stream info can add streams or fill in their types.
        index = firstAudioTrack();
    }
    if (index < 0)
        return DecodeFailure::NotAudio;
    audioTrack_ = format_->streams[index];
    if (audioTrack_->codecpar->codec_id == AV_CODEC_ID_NONE)
        return DecodeFailure::NotAudio;
    codec_ = avcodec_find_decoder(audioTrack_->codecpar->codec_id);
    if (codec_ == nullptr)
        return DecodeFailure::NoDecoder;
    // Lets the demuxer drop the other streams' packets early; readPacket() still checks the index
    // of what it gets.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            format_->streams[i]->discard = AVDISCARD_ALL;
    logDebug("stream format %s, codec %s, %lld bytes read to open", format_->iformat->name, codec_->name,
             static_cast<long long>(bytes_.position()));
    return std::nullopt;
}

int FfmpegDemuxer::firstAudioTrack() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    return -1;
}

// Prefers the bitrate sniffed from the frame headers, then the track's, then the container's; 0
// means unknown. A sniffed 128 kbit/s is returned as 128000.
std::int64_t FfmpegDemuxer::bitRate() const {
    if (headerBitrateKbps_)
        return static_cast<std::int64_t>(*headerBitrateKbps_) * 1000;
    if (audioTrack_ != nullptr && audioTrack_->codecpar->bit_rate > 0)
        return audioTrack_->codecpar->bit_rate;
    return format_ != nullptr && format_->bit_rate > 0 ? format_->bit_rate : 0;
}

int FfmpegDemuxer::readPacket(AVPacket *packet) {
    for (;;) {
        if (stop_)
            return AVERROR_EXIT;
        const int result = av_read_frame(format_, packet);
        // No packet for now is not an error: try again, with the stop flag checked on each round.
        if (result == AVERROR(EAGAIN))
            continue;
        if (result < 0)
            return result;
        if (packet->stream_index == audioTrack_->index)
            return 0;
        // A packet of another track must be released before the same packet object is filled
        // again.
        av_packet_unref(packet);
    }
}

std::uint64_t FfmpegDemuxer::positionOf(const AVPacket *packet) const {
    if (packet->pos >= 0)
        return static_cast<std::uint64_t>(packet->pos);
    // Without a position from the demuxer, the read position stands in. It lies past the packet's
    // data, which has already been read.
    const std::int64_t tell = avio_tell(io_);
    return tell > 0 ? static_cast<std::uint64_t>(tell) : 0;
}

} // namespace lumenaudio
