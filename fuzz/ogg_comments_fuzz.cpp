// A downloaded body through the demuxer side of the decoder: demuxer choice,
// opening, packets, and the comments of each Ogg link as the engine hands
// them out. Input: a byte choosing the Content-Type, then the body.
#include "buffer/ring_buffer.h"
#include "decoder/ffmpeg_demuxer.h"
#include "decoder/ring_audio_bytes.h"
#include "decoder/ogg_comments.h"
#include "fuzz_input.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

constexpr int kMaxPackets = 4000;

const char *const kContentTypes[] = {"application/ogg", "audio/ogg", "audio/mpeg", "audio/aac", ""};

// "key=value\0...\0\0": no entry is empty (an empty one would end the list
// early) and each has its '='.
void checkCommentList(const std::string &list) {
    FUZZ_CHECK(list.size() >= 1 && list.back() == '\0');
    std::size_t at = 0;
    while (list[at] != '\0') {
        const std::size_t end = list.find('\0', at);
        FUZZ_CHECK(end != std::string::npos);
        FUZZ_CHECK(list.find('=', at) < end);
        at = end + 1;
        FUZZ_CHECK(at < list.size());
    }
    FUZZ_CHECK(at == list.size() - 1);
}

void takeComments(AVStream &audioTrack) {
    checkCommentList(lumenaudio::oggCommentList(audioTrack.metadata));
    av_dict_free(&audioTrack.metadata);
    audioTrack.event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    lumenharbor::fuzz::FuzzInput input(data, size);
    const char *contentType = kContentTypes[input.byte() % std::size(kContentTypes)];

    lumenaudio::RingBuffer ring(input.restSize() + 1);
    ring.write(input.rest(), input.restSize());
    ring.finish();
    const std::atomic<bool> stop{false};
    lumenaudio::RingAudioBytes bytes(ring);
    lumenaudio::FfmpegDemuxer source(bytes, stop);
    if (source.open(contentType))
        return 0;
    FUZZ_CHECK(source.audioTrack() != nullptr && source.codec() != nullptr);
    source.bitRate();

    AVStream &audioTrack = *source.audioTrack();
    if (source.isOgg())
        takeComments(audioTrack);
    AVPacket *packet = av_packet_alloc();
    for (int i = 0; i < kMaxPackets && source.readPacket(packet) == 0; ++i) {
        source.positionOf(packet);
        if (source.isOgg() && (audioTrack.event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED))
            takeComments(audioTrack);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return 0;
}
