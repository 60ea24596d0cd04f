// The decoder thread: waits for the response's Content-Type, finds the
// format from the first bytes (format_sniff.h; the label is only logged),
// opens the back-end for it (decoder_backend.h), reading only what that
// needs, or the other back-end from the first byte again when that one
// cannot open the bytes; reports the format, then waits for playback to be
// started before it decodes on. Decoded audio goes to the
// PCM queue as stereo float at the output rate, with the stream events
// (ICY block changes, Ogg link changes) attached to the audio they belong to.
#pragma once

#include "buffer/ring_buffer.h"
#include "util/joining_thread.h"
#include "buffer/pcm_queue.h"
#include "buffer/icy_timeline.h"
#include "decoder/decode_failure.h"
#include "decoder/backend_choice.h"
#include "decoder/decoder_backend.h"
#include "decoder/format_sniff.h"
#include "decoder/backend_input.h"

#include <atomic>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace lumenaudio {

class DecoderThread {
public:
    // Bytes decoded to no sound at all (not even silence) after which a
    // playing stream ends: as many as a back-end searches for its format at
    // the start (16 s at 128 kbit/s), more than an Ogg link's comments with
    // a picture take.
    static constexpr std::uint64_t kMaxBytesWithoutAudio = 256 * 1024;

    class Listener {
    public:
        virtual ~Listener() = default;
        // The format is known; bitRate in bit/s or 0 when unknown.
        virtual void onFormatKnown(std::int64_t bitRate) = 0;
        virtual void onFormatFailed(DecodeFailure failure) = 0;
        // The first Ogg link's comments, known with the format.
        virtual void onFirstOggComments(std::string list) = 0;
    };

    struct Setup {
        RingBuffer &ring;
        PcmQueue &queue;
        IcyTimeline &icy;
        int outputRate;
        Listener &listener;
    };

    explicit DecoderThread(Setup setup);
    ~DecoderThread();

    DecoderThread(const DecoderThread &) = delete;
    DecoderThread &operator=(const DecoderThread &) = delete;

    void start();
    // The body is audio of this media type: find the format.
    void beginFormatDetection(std::string contentType);
    // Decode on, once the buffer holds prebufPercent of its capacity (or the
    // download has ended).
    void startDecoding(std::uint32_t prebufPercent);
    void requestStop();
    void stop();

private:
    void run();
    bool waitForContentType(std::string &contentType);
    bool waitForStart(std::uint32_t &prebufPercent);
    // What the first bytes are: looks at more of them while not sure, up
    // to kMaxSniffBytes. got: how many bytes it saw (0: none came).
    FormatSniff sniffFirstBytes(AudioBytes &bytes, std::size_t &got);
    // Makes and opens a back-end of that kind; nullptr and why not.
    std::unique_ptr<DecoderBackend> tryBackend(BackendKind kind, const char *mediaType, AudioBytes &bytes,
                                               std::optional<DecodeFailure> &failure);
    // Picks and opens the back-end; nullptr (the listener told) when none
    // can decode the bytes, or on a stop.
    std::unique_ptr<DecoderBackend> openBackend(const std::string &contentType, BackendInput &bytes);
    void decode(DecoderBackend &backend, BackendInput &bytes);

    Setup setup_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> contentType_;
    std::optional<std::uint32_t> prebufPercent_;
    JoiningThread thread_;
};

} // namespace lumenaudio
