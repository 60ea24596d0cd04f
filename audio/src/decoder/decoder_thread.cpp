/*
 * Runs one stream's decoding on its own thread, from finding the format to queueing the last chunk
 * of sound. Other threads steer it through mutex_ and wake_: run() first waits for a content type,
 * opens a back-end and reports the format, then waits for startDecoding() before it decodes. Bytes
 * flow from the ring through BackendInput into the back-end, and the decoded pieces are gathered
 * with their tag events into chunks for the queue. stop_ is checked after the waits and ends the
 * run without a failure report or an end-of-stream chunk.
 */
#include "decoder/decoder_thread.h"

#include "decoder/backend_factory.h"
#include "decoder/ring_audio_bytes.h"
#include "util/log.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace lumenaudio {

DecoderThread::DecoderThread(Setup setup) : setup_(setup) {}

DecoderThread::~DecoderThread() { stop(); }

void DecoderThread::start() {
    // The thread uses this object until run() returns, so the object must stay in place until
    // stop() has joined it.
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
    // Set under the mutex, so a waiter that has just found stop_ false cannot miss the wake-up.
    // This wakes waits on wake_ only, not one inside the ring or the queue.
    stop_ = true;
    wake_.notify_all();
}

void DecoderThread::stop() {
    requestStop();
    thread_.join();
}

bool DecoderThread::waitForContentType(std::string &contentType) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A type handed over before this wait is not lost, and an empty one still counts as arrived. A
    // stop wins over both.
    wake_.wait(lock, [this] { return stop_ || contentType_.has_value(); });
    if (stop_)
        return false;
    contentType = *contentType_;
    return true;
}

bool DecoderThread::waitForStart(std::uint32_t &prebufPercent) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Optional, because 0 percent is a valid request to start at once and must differ from no
    // request yet.
    wake_.wait(lock, [this] { return stop_ || prebufPercent_.has_value(); });
    if (stop_)
        return false;
    prebufPercent = *prebufPercent_;
    return true;
}

// Each round peeks from the same first byte with a larger window, so the back-end still finds
// every byte unread. A short peek means no more bytes will come, and the answer so far stands.
FormatSniff DecoderThread::sniffFirstBytes(AudioBytes &bytes, std::size_t &got) {
    std::vector<std::uint8_t> head;
    std::size_t window = kSniffFirstBytes;
    for (;;) {
        head.resize(window);
        got = bytes.peek(head.data(), window);
        const FormatSniff sniff = sniffFormat(head.data(), got);
        if (stop_ || got < window || sniff.wantBytes <= window)
            return sniff;
        // sniffFormat must be content with kMaxSniffBytes: if it kept asking for more, the window
        // would stay the same and the loop would go on.
        window = std::min(sniff.wantBytes, kMaxSniffBytes);
    }
}

std::unique_ptr<DecoderBackend> DecoderThread::tryBackend(BackendKind kind, const char *mediaType,
                                                          AudioBytes &bytes,
                                                          std::optional<DecodeFailure> &failure) {
    std::unique_ptr<DecoderBackend> backend =
        makeBackend(kind, BackendSetup{bytes, stop_, setup_.outputRate});
    if (!backend) {
        failure = DecodeFailure::NoDecoder;
        return nullptr;
    }
    failure = backend->open(mediaType);
    // A back-end that failed is destroyed on return, before openBackend() rewinds the bytes it
    // refers to. Whenever the result is null, failure is set.
    return failure ? nullptr : std::move(backend);
}

std::unique_ptr<DecoderBackend> DecoderThread::openBackend(const std::string &contentType,
                                                           BackendInput &bytes) {
    std::size_t got = 0;
    const FormatSniff sniff = sniffFirstBytes(bytes, got);
    if (stop_)
        return nullptr;
    if (got == 0) {
        setup_.listener.onFormatFailed(DecodeFailure::NotAudio);
        return nullptr;
    }
    logDebug("the first %zu bytes are %s (content type '%s')", got, nameOf(sniff.format),
             contentType.c_str());
    // The back-end is told the format the bytes showed, not the label: a
    // demuxer forced by a wrong label decodes nothing.
    const BackendKind kind = chooseBackend(sniff.format);
    std::optional<DecodeFailure> failure;
    std::unique_ptr<DecoderBackend> backend = tryBackend(kind, mediaTypeOf(sniff.format), bytes, failure);
    // Lack of memory is no verdict on the bytes, so it does not lead to a second try.
    if (!backend && !stop_ && (failure == DecodeFailure::NotAudio || failure == DecodeFailure::NoDecoder)) {
        const BackendKind other = kind == BackendKind::Mp3 ? BackendKind::Ffmpeg : BackendKind::Mp3;
        // The rewind comes first: when it fails because too much was read, the kept bytes are
        // already gone and there is nothing to test.
        if (bytes.rewind() && mayFallBackTo(other, bytes.kept().data(), bytes.kept().size())) {
            logDebug("the %s decoder did not open: trying the %s decoder from the first byte",
                     kind == BackendKind::Mp3 ? "MP3" : "FFmpeg",
                     other == BackendKind::Mp3 ? "MP3" : "FFmpeg");
            std::optional<DecodeFailure> second;
            backend = tryBackend(other, "", bytes, second);
        }
    }
    if (stop_)
        return nullptr;
    if (!backend) {
        // The first back-end's reason is reported even when the second failed differently:
        // NotAudio followed by NoDecoder is reported as NotAudio.
        setup_.listener.onFormatFailed(*failure);
        return nullptr;
    }
    bytes.stopKeeping();
    return backend;
}

void DecoderThread::run() {
    std::string contentType;
    if (!waitForContentType(contentType))
        return;
    RingAudioBytes ringBytes(setup_.ring);
    // Declared before the back-end, which holds a reference to it and so must be destroyed first.
    BackendInput bytes(ringBytes);
    const std::unique_ptr<DecoderBackend> backend = openBackend(contentType, bytes);
    if (!backend)
        return;
    const SourceFormat format = backend->format();
    logDebug("decoding %s, %d Hz, %d channel(s), %lld bit/s", format.codec.c_str(), format.sampleRate,
             format.channels, static_cast<long long>(format.bitRate));
    if (std::optional<std::string> comments = backend->firstOggComments())
        setup_.listener.onFirstOggComments(std::move(*comments));
    setup_.listener.onFormatKnown(format.bitRate);

    std::uint32_t prebufPercent = 0;
    if (!waitForStart(prebufPercent))
        return;
    if (prebufPercent > 0)
        setup_.ring.waitUntilHeld(setup_.ring.capacity() * prebufPercent / 100);
    decode(*backend, bytes);
}

void DecoderThread::decode(DecoderBackend &backend, BackendInput &bytes) {
    PcmChunk pending;

    // Changes that fall into one chunk are heard together: the newest one
    // stands for them, so a server that changes its title every few bytes
    // makes at most one event per chunk.
    auto addEvent = [&pending](StreamEvent::Kind kind, std::string text) {
        // Offsets count frames, not samples: 960 stereo samples already pending put the event at
        // frame 480.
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
        // Pieces are never split, so a chunk may exceed the target size. A false from the queue
        // ends decoding.
        PcmChunk chunk = std::move(pending);
        pending = PcmChunk{};
        pending.samples.reserve(chunk.samples.capacity());
        return setup_.queue.push(std::move(chunk));
    };

    DecodedPiece piece;
    // Bytes that go on decoding to no sound at all are no longer audio this
    // back-end knows (the station switched formats): they end for it, and
    // the stream ends rather than play silence.
    bytes.endAt(bytes.position() + kMaxBytesWithoutAudio);
    while (!stop_ && backend.next(piece)) {
        // Every piece with sound moves the end on. If the limit were 1000 bytes and sound came
        // with the input read up to 5000, reads would end at 6000 unless more sound followed.
        if (!piece.samples.empty())
            bytes.endAt(bytes.position() + kMaxBytesWithoutAudio);
        // Events are added before the piece's samples, so their offset is the piece's first frame;
        // afterwards they would be heard a piece late.
        addMetaChanges(setup_.icy.takeUpTo(piece.bytePosition));
        if (piece.oggLinkComments)
            addEvent(StreamEvent::Kind::OggLinkChange, std::move(*piece.oggLinkComments));
        pending.samples.insert(pending.samples.end(), piece.samples.begin(), piece.samples.end());
        if (!deliver())
            return;
    }
    if (stop_)
        return;
    if (bytes.endedEarly())
        logDebug("no audio decoded from the last %llu bytes: the stream ends",
                 static_cast<unsigned long long>(kMaxBytesWithoutAudio));
    backend.drain(pending.samples);
    addMetaChanges(setup_.icy.takeAll());
    // This chunk is pushed even when it holds no samples, since it carries the end mark.
    pending.endOfStream = true;
    setup_.queue.push(std::move(pending));
}

} // namespace lumenaudio
