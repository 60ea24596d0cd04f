#include "decoder/decoder_thread.h"

#include "util/log.h"
#include "decoder/ffmpeg_demuxer.h"
#include "decoder/ogg_comments.h"
#include "decoder/resampler.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace lumenaudio {
namespace {

struct CodecDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// Reads the comments the demuxer collected for the track's current link and
// forgets them, so the next link's comments do not pile onto these.
std::string takeComments(AVStream &audioTrack) {
    std::string list = oggCommentList(audioTrack.metadata);
    av_dict_free(&audioTrack.metadata);
    audioTrack.event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    return list;
}

} // namespace

DecoderThread::DecoderThread(Setup setup) : setup_(setup) {}

DecoderThread::~DecoderThread() { stop(); }

void DecoderThread::start() {
    thread_ = JoiningThread("lh-decoder", [this] { run(); });
}

void DecoderThread::beginFormatDetection(std::string contentType) {
    std::lock_guard<std::mutex> lock(mutex_);
    contentType_ = std::move(contentType);
    wake_.notify_all();
}

void DecoderThread::startDecoding(std::uint32_t prebufPercent) {
    std::lock_guard<std::mutex> lock(mutex_);
    prebufPercent_ = prebufPercent;
    wake_.notify_all();
}

void DecoderThread::requestStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
}

void DecoderThread::stop() {
    requestStop();
    thread_.join();
}

bool DecoderThread::waitForContentType(std::string &contentType) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return stop_ || contentType_.has_value(); });
    if (stop_)
        return false;
    contentType = *contentType_;
    return true;
}

bool DecoderThread::waitForStart(std::uint32_t &prebufPercent) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return stop_ || prebufPercent_.has_value(); });
    if (stop_)
        return false;
    prebufPercent = *prebufPercent_;
    return true;
}

void DecoderThread::run() {
    std::string contentType;
    if (!waitForContentType(contentType))
        return;
    FfmpegDemuxer source(setup_.ring, stop_);
    const std::optional<DecodeFailure> failure = source.open(contentType);
    if (stop_)
        return;
    if (failure) {
        setup_.listener.onFormatFailed(*failure);
        return;
    }
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(source.codec()));
    if (!codec || avcodec_parameters_to_context(codec.get(), source.audioTrack()->codecpar) < 0 ||
        avcodec_open2(codec.get(), source.codec(), nullptr) < 0) {
        setup_.listener.onFormatFailed(DecodeFailure::NoDecoder);
        return;
    }
    if (source.isOgg())
        setup_.listener.onFirstOggComments(takeComments(*source.audioTrack()));
    setup_.listener.onFormatKnown(source.bitRate());

    std::uint32_t prebufPercent = 0;
    if (!waitForStart(prebufPercent))
        return;
    if (prebufPercent > 0)
        setup_.ring.waitUntilHeld(setup_.ring.capacity() * prebufPercent / 100);
    decode(source, *codec);
}

void DecoderThread::decode(FfmpegDemuxer &source, AVCodecContext &codec) {
    AVStream &audioTrack = *source.audioTrack();
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    PcmChunk pending;
    const bool usable = packet && frame;
    Resampler resampler(setup_.outputRate);

    // Changes that fall into one chunk are heard together: the newest one
    // stands for them, so a server that changes its title every few bytes
    // makes at most one event per chunk.
    auto addEvent = [&pending](StreamEvent::Kind kind, std::string text) {
        const std::size_t offset = pending.samples.size() / kOutputChannels;
        auto &events = pending.events;
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [kind](const ChunkEvent &e) { return e.event.kind == kind; }),
                     events.end());
        events.push_back(ChunkEvent{offset, StreamEvent{kind, std::move(text)}});
    };
    auto addMetaChanges = [&addEvent](std::vector<std::string> texts) {
        for (std::string &text : texts)
            addEvent(StreamEvent::Kind::MetaChange, std::move(text));
    };
    auto deliver = [&]() -> bool {
        if (pending.samples.size() < PcmChunk::kTargetFrames * kOutputChannels)
            return true;
        PcmChunk chunk = std::move(pending);
        pending = PcmChunk{};
        pending.samples.reserve(chunk.samples.capacity());
        return setup_.queue.push(std::move(chunk));
    };
    auto receiveFrames = [&]() -> bool {
        for (;;) {
            const int received = avcodec_receive_frame(&codec, frame.get());
            if (received < 0)
                return true; // EAGAIN, EOF, or a damaged frame: go on with the next packet
            resampler.convert(*frame, pending.samples);
            av_frame_unref(frame.get());
            if (!deliver())
                return false;
        }
    };

    while (usable && !stop_) {
        const int read = source.readPacket(packet.get());
        if (read < 0)
            break;
        addMetaChanges(setup_.icy.takeUpTo(source.positionOf(packet.get())));
        if (source.isOgg() && (audioTrack.event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED)) {
            // A new chained-Ogg link starts with this packet.
            addEvent(StreamEvent::Kind::OggLinkChange, takeComments(audioTrack));
            avcodec_flush_buffers(&codec);
        }
        avcodec_send_packet(&codec, packet.get());
        av_packet_unref(packet.get());
        if (!receiveFrames())
            return;
    }
    if (stop_)
        return;
    if (usable) {
        avcodec_send_packet(&codec, nullptr);
        if (!receiveFrames())
            return;
    }
    resampler.flush(pending.samples);
    addMetaChanges(setup_.icy.takeAll());
    pending.endOfStream = true;
    setup_.queue.push(std::move(pending));
}

} // namespace lumenaudio
