/*
 * Decodes one packet per next() call: the demuxer fills packet_, the codec turns it into frames in
 * frame_, and the resampler appends each frame to the caller's samples. open() must succeed first,
 * because the other calls use the codec and the track without checking them. Reading, sending and
 * receiving share one damage_ run, so failures in all three count together until a frame decodes.
 * After the last next(), drain() fetches what the codec and the resampler still hold.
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

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Reads the comments the demuxer collected for the track's current link and
// forgets them, so the next link's comments do not pile onto these.
std::string takeComments(AVStream &audioTrack) {
    std::string list = oggCommentList(audioTrack.metadata);
    av_dict_free(&audioTrack.metadata);
    // FFmpeg sets this flag and leaves clearing it to the caller. Left set, it would make next()
    // take every later packet for a new link and flush the codec each time.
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
    // The stream's parameters have to be in the context before it is opened, since codecs read
    // their setup data from there.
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

// The run starts at its first failure. With that at byte 1000, a failure at byte 263144 (1000 +
// 262144) is still skipped and one at 263145 is not; the 65th failure ends the run wherever it
// lies, which also stops a demuxer that fails without taking bytes.
bool FfmpegBackend::DamageRun::extend(std::uint64_t byte) {
    if (failures++ == 0)
        startByte = byte;
    return failures <= kMaxFailures && byte - startByte <= kMaxBytes;
}

bool FfmpegBackend::skipDamage(const char *what, int error) {
    const std::uint64_t byte = demuxer_.bytesTaken();
    if (damage_.extend(byte)) {
        logDebug("%s at byte %llu: %s; going on after it", what, static_cast<unsigned long long>(byte),
                 errorText(error).c_str());
        return true;
    }
    logDebug("%s at byte %llu: %s; %d failures in %llu bytes without audio: the stream ends", what,
             static_cast<unsigned long long>(byte), errorText(error).c_str(), damage_.failures,
             static_cast<unsigned long long>(byte - damage_.startByte));
    return false;
}

// True means that the stream may go on, even if no frame came or a bad one was skipped. EAGAIN
// asks for another packet, and EOF comes once a drained codec is empty.
bool FfmpegBackend::receiveFrames(std::vector<float> &out) {
    for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return skipDamage("a frame failed to decode", received);
        resampler_.convert(*frame_, out);
        av_frame_unref(frame_.get());
        // Only a decoded frame ends the run. A packet that the codec merely accepts does not, so
        // garbage that passes the demuxer still reaches the limit.
        damage_.end();
    }
}

bool FfmpegBackend::readPacket() {
    for (;;) {
        if (stop_)
            return false;
        const int read = demuxer_.readPacket(packet_.get());
        if (read == 0)
            return true;
        // stop_ is looked at again because it may have been set during the read; the error is then
        // not counted as damage.
        if (read == AVERROR_EOF || read == AVERROR_EXIT || stop_)
            return false;
        if (!skipDamage("the demuxer refused a packet", read))
            return false;
    }
}

// A true result can come with no samples, when the codec needs more input or damage was skipped.
bool FfmpegBackend::next(DecodedPiece &piece) {
    piece.samples.clear();
    piece.oggLinkComments.reset();
    if (!readPacket())
        return false;
    AVStream &audioTrack = *demuxer_.audioTrack();
    // The position is taken here because the packet is emptied once it is sent.
    piece.bytePosition = demuxer_.positionOf(packet_.get());
    if (demuxer_.isOgg() && (audioTrack.event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED)) {
        // A new chained-Ogg link starts with this packet.
        piece.oggLinkComments = takeComments(audioTrack);
        // This has to come before the send: flushing afterwards would discard the new link's first
        // packet.
        avcodec_flush_buffers(codec_.get());
    }
    const int sent = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    // EAGAIN says that decoded frames are waiting to be fetched, which receiveFrames() does next,
    // so it does not count as damage.
    if (sent < 0 && sent != AVERROR(EAGAIN) && !skipDamage("the decoder refused a packet", sent))
        return false;
    return receiveFrames(piece.samples);
}

void FfmpegBackend::drain(std::vector<float> &out) {
    // A null packet puts the codec into draining mode, in which it gives out its delayed frames.
    avcodec_send_packet(codec_.get(), nullptr);
    // What the decoder still holds; a failure here ends nothing more.
    (void)receiveFrames(out);
    // Comes last because receiveFrames() still feeds the resampler.
    resampler_.flush(out);
}

} // namespace lumenaudio
