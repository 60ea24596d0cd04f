/*
 * Decodes one stream on its own thread, in two stages that other threads release. The content type
 * lets it pick and open a back-end and report the format or the failure; the prebuffer percentage
 * then lets it decode. Decoded pieces are gathered into chunks for the output queue, with title
 * and Ogg changes attached at their frame offsets. A stop request ends either wait and is checked
 * between the steps.
 */
#include "decoder/decoder_thread.h"

#include "decoder/backend_factory.h"
#include "decoder/demuxer_choice.h"
#include "decoder/ring_audio_bytes.h"
#include "util/log.h"

#include <algorithm>
#include <memory>

namespace lumenaudio {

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
    // Setting the flag under the mutex keeps a waiter from missing the wake between testing its
    // condition and going to sleep.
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
    // Stop wins even when the content type has arrived as well.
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

std::unique_ptr<DecoderBackend> DecoderThread::openBackend(const std::string &contentType,
                                                           AudioBytes &bytes) {
    std::uint8_t signature[kSignatureBytes] = {};
    // Peeking leaves the bytes in place, so the chosen back-end still reads the stream from its
    // first byte.
    const std::size_t got = bytes.peek(signature, sizeof signature);
    if (stop_)
        return nullptr;
    if (got == 0) {
        setup_.listener.onFormatFailed(DecodeFailure::NotAudio);
        return nullptr;
    }
    const BackendKind kind = chooseBackend(contentType, signature, got);
    std::unique_ptr<DecoderBackend> backend =
        makeBackend(kind, BackendSetup{bytes, stop_, setup_.outputRate});
    if (!backend) {
        setup_.listener.onFormatFailed(DecodeFailure::NoDecoder);
        return nullptr;
    }
    const std::optional<DecodeFailure> failure = backend->open(contentType);
    // Tested before the failure, so an open cut short by a stop is not reported to the listener as
    // a bad format.
    if (stop_)
        return nullptr;
    if (failure) {
        setup_.listener.onFormatFailed(*failure);
        return nullptr;
    }
    return backend;
}

void DecoderThread::run() {
    std::string contentType;
    if (!waitForContentType(contentType))
        return;
    RingAudioBytes bytes(setup_.ring);
    const std::unique_ptr<DecoderBackend> backend = openBackend(contentType, bytes);
    if (!backend)
        return;
    const SourceFormat format = backend->format();
    logDebug("decoding %s, %d Hz, %d channel(s), %lld bit/s", format.codec.c_str(), format.sampleRate,
             format.channels, static_cast<long long>(format.bitRate));
    // The first comments go out before the format is announced, so the listener has them by the
    // time onFormatKnown() is called.
    if (std::optional<std::string> comments = backend->firstOggComments())
        setup_.listener.onFirstOggComments(std::move(*comments));
    setup_.listener.onFormatKnown(format.bitRate);

    std::uint32_t prebufPercent = 0;
    if (!waitForStart(prebufPercent))
        return;
    // The percentage is of the ring's capacity: 25 with a ring of 200000 bytes waits for 50000.
    // Zero skips the wait.
    if (prebufPercent > 0)
        setup_.ring.waitUntilHeld(setup_.ring.capacity() * prebufPercent / 100);
    decode(*backend);
}

void DecoderThread::decode(DecoderBackend &backend) {
    PcmChunk pending;

    // Changes that fall into one chunk are heard together: the newest one
    // stands for them, so a server that changes its title every few bytes
    // makes at most one event per chunk.
    auto addEvent = [&pending](StreamEvent::Kind kind, std::string text) {
        // Offsets count frames, not samples: 600 stereo samples already pending put the event at
        // frame 300.
        const std::size_t offset = pending.samples.size() / kOutputChannels;
        auto &events = pending.events;
        // Only an older event of the same kind is replaced; a title change and an Ogg link change
        // can share a chunk.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [kind](const ChunkEvent &e) { return e.event.kind == kind; }),
                     events.end());
        events.push_back(ChunkEvent{offset, StreamEvent{kind, std::move(text)}});
    };
    auto addMetaChanges = [&addEvent](std::vector<std::string> texts) {
        for (std::string &text : texts)
            addEvent(StreamEvent::Kind::MetaChange, std::move(text));
    };
    // Returns true while the chunk is still below its target size, so false means that the queue
    // refused a push and decoding must end. A chunk is not cut to size: the piece that crosses the
    // target stays whole.
    auto deliver = [&]() -> bool {
        if (pending.samples.size() < PcmChunk::kTargetFrames * kOutputChannels)
            return true;
        PcmChunk chunk = std::move(pending);
        pending = PcmChunk{};
        // Reserving the previous chunk's capacity spares the new one from growing step by step.
        pending.samples.reserve(chunk.samples.capacity());
        return setup_.queue.push(std::move(chunk));
    };

    DecodedPiece piece;
    while (!stop_ && backend.next(piece)) {
        // Changes are added before the piece's samples, so their offset marks the piece's first
        // frame. A piece without samples can still bring changes, which then apply from the next
        // audio.
        addMetaChanges(setup_.icy.takeUpTo(piece.bytePosition));
        if (piece.oggLinkComments)
            addEvent(StreamEvent::Kind::OggLinkChange, std::move(*piece.oggLinkComments));
        pending.samples.insert(pending.samples.end(), piece.samples.begin(), piece.samples.end());
        if (!deliver())
            return;
    }
    if (stop_)
        return;
    // The decoder's remaining samples come first, so title changes still left land after them, at
    // the very end of the chunk.
    backend.drain(pending.samples);
    addMetaChanges(setup_.icy.takeAll());
    // This last chunk is pushed whatever its size, even with no samples, because it carries the
    // end mark.
    pending.endOfStream = true;
    setup_.queue.push(std::move(pending));
}

} // namespace lumenaudio
