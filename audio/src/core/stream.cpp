/*
 * Carries one stream from its request to its last heard sample. The download thread's callbacks
 * decide whether the body is a playlist, which is collected and parsed, or audio, which passes the
 * ICY filter into ring_ for the decoder and then the output. Meanwhile open_ moves through its
 * phases under openMutex_, and the opening thread waits there for a final one. start() comes
 * first, and play() lets decoding proceed. stop() wakes everything through abort() before it joins
 * the threads.
 */
#include "core/stream.h"

#include "core/callback_scope.h"
#include "util/log.h"

#include <algorithm>

namespace lumenaudio {
namespace {

int errorCodeOf(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::ConnectFailed:
        return BASS_ERROR_NONET;
    case TransferOutcome::TimedOut:
    case TransferOutcome::ReadTimedOut:
    case TransferOutcome::Stalled:
        return BASS_ERROR_TIMEOUT;
    case TransferOutcome::BadUrl:
        return BASS_ERROR_ILLPARAM;
    case TransferOutcome::OutOfMemory:
        return BASS_ERROR_MEM;
    case TransferOutcome::HttpError:
    case TransferOutcome::ProtocolError:
    case TransferOutcome::Ended:
    case TransferOutcome::Stopped:
        break;
    }
    return BASS_ERROR_FILEOPEN;
}

int errorCodeOf(DecodeFailure failure) {
    switch (failure) {
    case DecodeFailure::NotAudio:
        return BASS_ERROR_FILEFORM;
    case DecodeFailure::NoDecoder:
        return BASS_ERROR_CODEC;
    case DecodeFailure::OutOfMemory:
        return BASS_ERROR_MEM;
    case DecodeFailure::Stopped:
        break;
    }
    return BASS_ERROR_INIT; // stopped: the stream was freed or the engine let go
}

} // namespace

// At 128 kbit/s this gives 128 * 5000 / 8 = 80000 bytes. The clamp keeps results between 10000 and
// 400000 bytes, whatever bitrate a server declares.
std::size_t Stream::bufferBytesFor(int bitrateKbps) {
    const auto kbps = static_cast<std::size_t>(std::clamp(bitrateKbps, kMinBitrateKbps, kMaxBitrateKbps));
    // kbit/s * ms / 8 = bytes
    return kbps * static_cast<std::size_t>(kBufferDuration.count()) / 8;
}

// At 8000 byte/s with 10000 bytes already taken, 40000 - 10000 = 30000 bytes. The subtraction is
// done in double, so a decoder that took more than the product gives a negative number, which the
// floor of 10000 replaces, where unsigned arithmetic would wrap.
std::size_t Stream::bufferBytesForRate(double bytesPerSecond, std::uint64_t takenByDecoder) {
    const double bytes = bytesPerSecond * std::chrono::duration<double>(kBufferDuration).count() -
                         static_cast<double>(takenByDecoder);
    const auto floor = static_cast<double>(bufferBytesFor(kMinBitrateKbps));
    return static_cast<std::size_t>(std::max(floor, bytes));
}

void Stream::sizeBufferFromDeclared(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(bufferSizeMutex_);
    declaredBufferBytes_ = bytes;
    applyBufferSizeLocked();
}

void Stream::sizeBufferFromMeasured(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(bufferSizeMutex_);
    measuredBufferBytes_ = bytes;
    applyBufferSizeLocked();
}

// Caller holds bufferSizeMutex_. Both sizes are weighed again on each call, so their order does
// not matter: a measured 30000 still wins when a declared 80000 comes later. With nothing declared
// the current capacity is the base, so a measurement can shrink the buffer but not enlarge it.
void Stream::applyBufferSizeLocked() {
    std::size_t bytes = declaredBufferBytes_ != 0 ? declaredBufferBytes_ : ring_.capacity();
    if (measuredBufferBytes_ != 0)
        bytes = std::min(bytes, measuredBufferBytes_);
    ring_.setCapacity(bytes);
}

void Stream::measureArrival(std::size_t size) {
    if (arrivalJudged_ || playStarted_)
        return;
    arrivalRate_.add(size, ArrivalRate::Clock::now());
    const std::optional<double> rate = arrivalRate_.bytesPerSecond();
    if (!rate)
        return;
    // Set before the checks below, so the first usable rate is the only one judged, even when it
    // leaves the buffer alone.
    arrivalJudged_ = true;
    const std::uint64_t taken = ring_.totalRead();
    const std::size_t measured = bufferBytesForRate(*rate, taken);
    const std::size_t capacity = ring_.capacity();
    const std::size_t held = ring_.size();
    // A buffer already near full has kept the download waiting: its rate
    // says nothing about the station's.
    const bool stillFilling = held * 4 < capacity * 3;
    // With a capacity of 80000 bytes, only a measured size of at most 53333 counts as overstated;
    // smaller differences are left as they are.
    const bool overstated =
        static_cast<double>(measured) * kMeasuredShrinkRatio <= static_cast<double>(capacity);
    logDebug(
        "audio bytes arrive at %.0f byte/s: buffer of %zu bytes for %lld ms (%llu taken by the decoder), "
        "%zu bytes held",
        *rate, measured, static_cast<long long>(kBufferDuration.count()),
        static_cast<unsigned long long>(taken), held);
    if (!stillFilling || !overstated)
        return;
    logDebug("the stream declared more than it sends: buffer %zu -> %zu bytes", capacity, measured);
    sizeBufferFromMeasured(measured);
}

// Members are initialised in the order the class declares them, not in the order written here.
// setup_ must therefore stay ahead of download_ and decoder_, which read it, and ring_, queue_ and
// icyTimeline_ ahead of decoder_, which is handed them.
Stream::Stream(StreamSetup setup, StreamHost &host)
    : setup_(std::move(setup)), host_(host), ring_(bufferBytesFor(kDefaultBitrateKbps)),
      download_(makeDownload(DownloadRequest{setup_.url, setup_.network.proxy,
                                             std::chrono::milliseconds(setup_.network.timeoutMs)},
                             *this)),
      decoder_(DecoderThread::Setup{ring_, queue_, icyTimeline_, setup_.outputRate, *this}) {}

Stream::~Stream() { stop(); }

void Stream::start() { download_->start(); }

// Called while the open is still Connecting, the phase the failure path expects. The exception
// cannot cross to the opening thread by itself, so it is stored for waitUntilOpen() to rethrow;
// after an abort() the phase no longer matches and it is dropped.
bool Stream::startDecoder() {
    try {
        decoder_.start();
        return true;
    } catch (...) {
        // No thread could be made, or memory ran out: the opening thread
        // gets the exception, as when the download thread cannot start.
        std::lock_guard<std::mutex> lock(openMutex_);
        if (advanceOpenLocked(OpenPhase::Connecting, OpenPhase::Failed))
            open_.startFailure = std::current_exception();
        return false;
    }
}

bool Stream::isFinal(OpenPhase phase) {
    switch (phase) {
    case OpenPhase::Connecting:
    case OpenPhase::ReadingPlaylist:
    case OpenPhase::DetectingFormat:
        return false;
    case OpenPhase::Ready:
    case OpenPhase::PlaylistRead:
    case OpenPhase::Failed:
    case OpenPhase::Aborted:
        break;
    }
    return true;
}

// Caller holds openMutex_. Naming the expected phase lets a late result lose against abort(): a
// decoder reporting Ready after Aborted changes nothing. Waiters are woken only for final phases,
// since their condition ignores the others.
bool Stream::advanceOpenLocked(OpenPhase from, OpenPhase to) {
    if (open_.phase != from)
        return false;
    open_.phase = to;
    if (isFinal(to))
        openChanged_.notify_all();
    return true;
}

// A timeout leaves the phase untouched and the threads running, so ending them is up to the
// caller. The result and the exception are copied under the lock, because another thread may still
// abort the stream once it is released.
OpenResult Stream::waitUntilOpen(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(openMutex_);
    const bool decided = openChanged_.wait_until(lock, deadline, [this] { return isFinal(open_.phase); });
    OpenResult result;
    if (!decided) {
        result.error = BASS_ERROR_TIMEOUT;
        return result;
    }
    result = openResultLocked();
    const std::exception_ptr startFailure = open_.phase == OpenPhase::Failed ? open_.startFailure : nullptr;
    lock.unlock();
    if (startFailure)
        std::rethrow_exception(startFailure);
    // Only a playable stream gets the read time-out armed; a playlist or a failed open has no
    // further audio to wait for.
    if (result.error == BASS_OK && !result.isPlaylist)
        download_->armReadTimeout();
    return result;
}

// Caller holds openMutex_. waitUntilOpen() asks only in a final phase, so the three unfinished
// ones are here just to make the switch complete.
OpenResult Stream::openResultLocked() const {
    OpenResult result;
    switch (open_.phase) {
    case OpenPhase::Ready:
        break;
    case OpenPhase::PlaylistRead:
        result.isPlaylist = true;
        result.playlistEntries = open_.playlistEntries;
        break;
    case OpenPhase::Failed:
        result.error = open_.error;
        break;
    case OpenPhase::Aborted:
        result.error = BASS_ERROR_INIT;
        break;
    case OpenPhase::Connecting:
    case OpenPhase::ReadingPlaylist:
    case OpenPhase::DetectingFormat:
        result.error = BASS_ERROR_UNKNOWN;
        break;
    }
    return result;
}

// The phase is overwritten directly because abort applies to any phase, Ready included. openMutex_
// is released before the buffers are touched, as nothing else may be locked under it.
void Stream::abort() {
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        open_.phase = OpenPhase::Aborted;
        openChanged_.notify_all();
    }
    ring_.abort();
    queue_.abort();
    download_->requestStop();
    decoder_.requestStop();
}

// controlMutex_ must not be held while the download thread is joined: that thread takes it in
// outputAhead(), and the two would wait for each other for good.
void Stream::stop() {
    std::lock_guard<std::mutex> stopping(stopMutex_);
    abort();
    download_->stop();
    decoder_.stop();
    std::unique_ptr<OutputThread> output;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        // Set under the lock play() checks it with. A concurrent play() either finds it set and
        // refuses, or has already stored its output, which is then moved out here and ended.
        stopped_ = true;
        output = std::move(output_);
    }
    // Destroyed outside controlMutex_, so isPlaying() and setVolume() on other threads are not
    // held up meanwhile.
    output.reset();
}

bool Stream::isPlaying() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    // output_ stays in place after the last sample until stop(), so ended_ is needed to tell a
    // finished stream from a playing one.
    return output_ != nullptr && !ended_;
}

// A second call on a playing stream succeeds without effect, and the output passed in is dropped.
bool Stream::play(std::unique_ptr<AudioOutput> output) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (stopped_)
        return false;
    if (output_)
        return true;
    auto thread = std::make_unique<OutputThread>(queue_, std::move(output), setup_.outputRate,
                                                 static_cast<OutputThread::Listener &>(*this));
    thread->start(); // throws when no thread can be made: the stream stays unplayed
    // Stored only after start() succeeded, so an exception leaves output_ null and playStarted_
    // false, and a later play() is not mistaken for a repeat.
    output_ = std::move(thread);
    playStarted_ = true;
    decoder_.startDecoding(setup_.network.prebufPercent);
    return true;
}

void Stream::setVolume(float volume) {
    volume_ = volume;
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (output_)
        output_->setVolume(volume);
}

// The fill level is DOWNLOAD over END: 60000 bytes held in a buffer of 80000 is 75 %. END can
// change while the stream opens or prebuffers, because it follows the capacity.
std::optional<QWORD> Stream::filePosition(DWORD mode) const {
    switch (mode) {
    case BASS_FILEPOS_CURRENT:
        return ring_.totalRead();
    case BASS_FILEPOS_DOWNLOAD:
        return ring_.size();
    case BASS_FILEPOS_END:
        return ring_.capacity();
    case BASS_FILEPOS_START:
        return 0;
    case BASS_FILEPOS_CONNECTED:
        return download_->connected() ? 1 : 0;
    default:
        return std::nullopt;
    }
}

HSYNC Stream::addSync(DWORD type, SYNCPROC *proc, void *user) {
    const HSYNC handle = nextSyncHandle();
    syncs_.add(Sync{handle, type, proc, user});
    return handle;
}

// Runs on the download thread. The scope marks it as running user code, so a free called from
// inside the callback leaves the joining to the teardown thread; otherwise the download thread
// would have to join itself.
void Stream::callDownloadProc(const void *data, DWORD size) {
    if (setup_.downloadProc == nullptr)
        return;
    const CallbackScope runsUserCode;
    setup_.downloadProc(data, size, setup_.user);
}

bool Stream::onResponse(const ResponseHeaders &head, const std::string &effectiveUrl) {
    const std::string contentType = head.contentType();
    playlistKind_ =
        setup_.network.followPlaylists ? playlistKindOf(contentType, effectiveUrl) : PlaylistKind::None;
    if (playlistKind_ != PlaylistKind::None) {
        bodyMode_ = BodyMode::Playlist;
        std::lock_guard<std::mutex> lock(openMutex_);
        advanceOpenLocked(OpenPhase::Connecting, OpenPhase::ReadingPlaylist);
        return true;
    }
    // Started before bodyMode_ becomes Audio, so after a failure onFinished() makes no closing
    // call to the download callback, and it keeps the stored error because the phase is no longer
    // Connecting.
    if (!startDecoder())
        return false;
    bodyMode_ = BodyMode::Audio;
    icyFilter_ = std::make_unique<IcyFilter>(head.icyMetaint());
    const std::optional<int> icyBitrate = head.icyBitrateKbps();
    if (icyBitrate)
        sizeBufferFromDeclared(bufferBytesFor(*icyBitrate));
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        // Set before the decoder is told to look for the format, which is
        // the only reader.
        open_.icyBitrateKnown = icyBitrate.has_value();
        advanceOpenLocked(OpenPhase::Connecting, OpenPhase::DetectingFormat);
    }
    logDebug("response %d, type '%s', metaint %llu, buffer %zu bytes", head.status(), contentType.c_str(),
             static_cast<unsigned long long>(head.icyMetaint()), ring_.capacity());
    if ((setup_.flags & BASS_STREAM_STATUS) != 0) {
        const std::string list = head.asNulSeparatedList();
        callDownloadProc(list.data(), static_cast<DWORD>(list.size()));
    }
    // Must come after the move to DetectingFormat. A decoder that reported its format while the
    // phase was still Connecting would have its move to Ready refused, and the open would wait
    // until its deadline.
    decoder_.beginFormatDetection(contentType);
    return true;
}

bool Stream::onBody(const std::uint8_t *data, std::size_t size) {
    if (bodyMode_ == BodyMode::Playlist) {
        // The body never grows beyond the limit, so this cannot wrap. With 60000 bytes held and
        // 10000 arriving, 5536 are kept and false is returned; a piece that fills the room exactly
        // returns false too.
        const std::size_t room = kMaxPlaylistBytes - playlistBody_.size();
        playlistBody_.append(reinterpret_cast<const char *>(data), std::min(room, size));
        return size < room; // a longer body is cut off and read as far as it went
    }
    return icyFilter_ && icyFilter_->feed(data, size, *this);
}

// Arrival is noted before the write, which can wait for room in a full buffer and would make the
// bytes look late. The callback also comes first, so it gets the whole piece even if an abort cuts
// the write short, which returns false.
bool Stream::onAudio(const std::uint8_t *data, std::size_t size) {
    measureArrival(size);
    stallWatch_.add(size, StallWatch::Clock::now());
    callDownloadProc(data, static_cast<DWORD>(size));
    return ring_.write(data, size) == size;
}

void Stream::onMetadata(std::uint64_t audioPosition, const std::string &text) {
    if (text.empty() || text == lastIcyText_)
        return; // Icecast sends empty blocks while the title stays
    // Empty blocks do not reach this line, so title A, an empty block and A again count as a
    // single title.
    lastIcyText_ = text;
    // The first block names what is on air now: it applies from the start
    // and is readable at once, so the title is there when playback starts.
    if (!playStarted_ && !tags_.has(TagKind::Meta)) {
        tags_.set(TagKind::Meta, text);
        return;
    }
    icyTimeline_.add(audioPosition, text);
}

void Stream::onFinished(TransferOutcome outcome, bool) {
    if (bodyMode_ == BodyMode::Playlist) {
        // However the transfer ended, the entries read so far are followed;
        // a body the server did not end itself (cut at its limit, broken
        // off) may end inside an entry, which is not.
        const PlaylistBody whole =
            outcome == TransferOutcome::Ended ? PlaylistBody::Whole : PlaylistBody::Cut;
        std::vector<std::string> entries = parsePlaylist(playlistKind_, playlistBody_, whole);
        std::lock_guard<std::mutex> lock(openMutex_);
        // The entries are stored after the waiter is notified, but under the same lock, so it
        // cannot look before they are in place.
        if (advanceOpenLocked(OpenPhase::ReadingPlaylist, OpenPhase::PlaylistRead))
            open_.playlistEntries = std::move(entries);
        return;
    }
    {
        // Without a response the transfer's end decides the open; after an
        // audio response the decoder does, once the buffer is finished.
        std::lock_guard<std::mutex> lock(openMutex_);
        if (open_.phase == OpenPhase::Connecting) {
            open_.error = errorCodeOf(outcome);
            advanceOpenLocked(OpenPhase::Connecting, OpenPhase::Failed);
        }
    }
    // Tells the decoder that no more bytes will come, so it can use up what is left. The playlist
    // path returns earlier because no decoder was started for it.
    ring_.finish();
    // Null data with size 0 marks the end for the download callback, and only for a body that was
    // handled as audio.
    if (bodyMode_ == BodyMode::Audio)
        callDownloadProc(nullptr, 0);
}

// No pause before playback, so the buffer fills as fast as the server sends. Afterwards 32000 of
// 80000 bytes are enough to relax; outputAhead(), which takes controlMutex_, is asked only when
// the buffer holds less.
std::chrono::milliseconds Stream::readPause() {
    if (!playStarted_)
        return std::chrono::milliseconds(0);
    const bool relaxed =
        ring_.size() * 100 >= ring_.capacity() * kRelaxedFillPercent || outputAhead() >= kRelaxedOutputAhead;
    return relaxed ? kDownloadReadPause : std::chrono::milliseconds(0);
}

// Turns bufferBytesFor() around: 80000 bytes over 5 s is 16000 byte/s. The sizes given to ring_
// are at least 10000 bytes, which keeps the divisor in stalled() above zero.
double Stream::playingBytesPerSecond() const {
    return static_cast<double>(ring_.capacity()) / std::chrono::duration<double>(kBufferDuration).count();
}

std::chrono::milliseconds Stream::outputAhead() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    return output_ ? output_->aheadOfListener() : std::chrono::milliseconds(0);
}

bool Stream::stalled() {
    if (bodyMode_ != BodyMode::Audio || !playStarted_)
        return false;
    const double needed = playingBytesPerSecond();
    // Bytes become time at the playing rate: 8000 bytes at 16000 byte/s are 500 ms, to which the
    // output's share is added.
    const auto ahead = std::chrono::duration_cast<StallWatch::Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(ring_.size()) / needed)) +
                       outputAhead();
    const auto now = StallWatch::Clock::now();
    // Read before the call below updates the watch, so that only a change between starved and fed
    // is logged, not each check.
    const bool wasStarved = stallWatch_.starved();
    const bool stalled = stallWatch_.stalled(ahead, needed, now);
    const auto msOf = [](StallWatch::Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const long long window = static_cast<long long>(StallWatch::kWindow.count());
    if (wasStarved && !stallWatch_.starved())
        logDebug("playback fed again: %lld ms ahead", msOf(ahead));
    else if (!wasStarved && stallWatch_.starved())
        logDebug("playback starved: %lld ms ahead, %zu bytes came in the last %lld ms, playing takes %.0f "
                 "byte/s",
                 msOf(ahead), stallWatch_.bytesInWindow(now), window, needed);
    if (!stalled)
        return false;
    logDebug("stream stalled: starved for %lld ms, %zu bytes came in the last %lld ms, playing takes %.0f "
             "byte/s: the transfer ends",
             msOf(stallWatch_.starvedFor(now)), stallWatch_.bytesInWindow(now), window, needed);
    return true;
}

// bitRate is in bit/s: 192000 becomes 192 kbit/s and a buffer of 120000 bytes. The limit is
// applied in 64 bits, before the cast to int, so a huge value cannot overflow. Zero or less leaves
// the size as it is.
void Stream::onFormatKnown(std::int64_t bitRate) {
    bool icyBitrateKnown = false;
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        // Copied out so that openMutex_ is free again before the resize, which takes
        // bufferSizeMutex_ and the ring's lock.
        icyBitrateKnown = open_.icyBitrateKnown;
    }
    // Sized before the open is Ready, so BASS_FILEPOS_END is right from the
    // start; only a stream that turns out to send far less shrinks it, once,
    // while it prebuffers (measureArrival).
    if (!icyBitrateKnown && bitRate > 0)
        sizeBufferFromDeclared(
            bufferBytesFor(static_cast<int>(std::min<std::int64_t>(bitRate / 1000, kMaxBitrateKbps))));
    std::lock_guard<std::mutex> lock(openMutex_);
    advanceOpenLocked(OpenPhase::DetectingFormat, OpenPhase::Ready);
}

void Stream::onFormatFailed(DecodeFailure failure) {
    std::lock_guard<std::mutex> lock(openMutex_);
    if (advanceOpenLocked(OpenPhase::DetectingFormat, OpenPhase::Failed))
        open_.error = errorCodeOf(failure);
}

void Stream::onFirstOggComments(std::string list) { tags_.set(TagKind::Ogg, std::move(list)); }

// The tags are replaced before the engine is told, so a sync that reads them because of this event
// does not find the previous text.
void Stream::onHeard(const StreamEvent &event) {
    const bool meta = event.kind == StreamEvent::Kind::MetaChange;
    tags_.set(meta ? TagKind::Meta : TagKind::Ogg, event.tagText);
    host_.onStreamEvent(setup_.handle, meta ? BASS_SYNC_META : BASS_SYNC_OGG_CHANGE, event.tagText);
}

void Stream::onPlayedToEnd() {
    // The exchange lets only the first call through, so the engine hears of the end once. ended_
    // is already true by then, and isPlaying() answers false to whoever asks in response.
    if (!ended_.exchange(true))
        host_.onStreamEnded(setup_.handle);
}

} // namespace lumenaudio
