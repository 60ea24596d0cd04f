/*
 * Turns compressed packets into samples: each packet from the demuxer goes into the codec, and the
 * frames that come back pass through the resampler onto the caller's vector. open() must succeed
 * before the other calls, because they use the codec context and the audio track without checking
 * them. drain() comes last, as it puts the codec into its end-of-stream state.
 */
#include "decoder/ffmpeg_backend.h"

#include "decoder/ogg_comments.h"
#include "util/log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace lumenaudio {
namespace {

// Reads the comments the demuxer collected for the track's current link and
// forgets them, so the next link's comments do not pile onto these.
std::string takeComments(AVStream &audioTrack) {
    std::string list = oggCommentList(audioTrack.metadata);
    av_dict_free(&audioTrack.metadata);
    // FFmpeg sets this flag and leaves clearing it to the caller. Left set, it would make next()
    // take every later packet for the start of a new link and flush the codec each time.
    audioTrack.event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    return list;
}

} // namespace

void FfmpegBackend::CodecDeleter::operator()(AVCodecContext *codec) const { avcodec_free_context(&codec); }
void FfmpegBackend::PacketDeleter::operator()(AVPacket *packet) const { av_packet_free(&packet); }
void FfmpegBackend::FrameDeleter::operator()(AVFrame *frame) const { av_frame_free(&frame); }

FfmpegBackend::FfmpegBackend(const BackendSetup &setup)
    : stop_(setup.stop), demuxer_(setup.bytes, setup.stop), resampler_(setup.outputRate) {}

FfmpegBackend::~FfmpegBackend() = default;

std::optional<DecodeFailure> FfmpegBackend::open(const std::string &contentType) {
    if (const std::optional<DecodeFailure> failure = demuxer_.open(contentType))
        return failure;
    codec_.reset(avcodec_alloc_context3(demuxer_.codec()));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !frame_)
        return DecodeFailure::OutOfMemory;
    // The parameters carry what the demuxer found, such as the sample rate and codec setup data,
    // so they must be in the context before it is opened.
    if (avcodec_parameters_to_context(codec_.get(), demuxer_.audioTrack()->codecpar) < 0 ||
        avcodec_open2(codec_.get(), demuxer_.codec(), nullptr) < 0) {
        logDebug("the %s decoder did not open", demuxer_.codec()->name);
        return DecodeFailure::NoDecoder;
    }
    return std::nullopt;
}

SourceFormat FfmpegBackend::format() const {
    SourceFormat format;
    format.codec = demuxer_.codec()->name;
    format.sampleRate = codec_->sample_rate;
    format.channels = codec_->ch_layout.nb_channels;
    format.bitRate = demuxer_.bitRate();
    return format;
}

std::optional<std::string> FfmpegBackend::firstOggComments() {
    if (!demuxer_.isOgg())
        return std::nullopt;
    return takeComments(*demuxer_.audioTrack());
}

void FfmpegBackend::receiveFrames(std::vector<float> &out) {
    // EAGAIN, the end, or a damaged frame: go on with the next packet.
    while (avcodec_receive_frame(codec_.get(), frame_.get()) >= 0) {
        resampler_.convert(*frame_, out);
        av_frame_unref(frame_.get());
    }
}

bool FfmpegBackend::next(DecodedPiece &piece) {
    piece.samples.clear();
    piece.oggLinkComments.reset();
    if (stop_ || demuxer_.readPacket(packet_.get()) < 0)
        return false;
    AVStream &audioTrack = *demuxer_.audioTrack();
    // Taken before the packet is unreferenced below, which resets its position.
    piece.bytePosition = demuxer_.positionOf(packet_.get());
    if (demuxer_.isOgg() && (audioTrack.event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED)) {
        // A new chained-Ogg link starts with this packet.
        piece.oggLinkComments = takeComments(audioTrack);
        // Drops what the codec kept from the previous link, before the new link's first packet is
        // sent.
        avcodec_flush_buffers(codec_.get());
    }
    // The result is not looked at: a packet the codec rejects yields no frames, and next() still
    // returns true, with empty samples.
    avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    receiveFrames(piece.samples);
    return true;
}

void FfmpegBackend::drain(std::vector<float> &out) {
    // A null packet marks the end, so the codec releases the frames it held back. They go through
    // the resampler before its own remainder is flushed.
    avcodec_send_packet(codec_.get(), nullptr);
    receiveFrames(out);
    resampler_.flush(out);
}

} // namespace lumenaudio
