// One internet radio stream and the pipeline it owns:
//   download thread -> ICY filter -> download buffer -> decoder thread
//   -> PCM queue -> output thread.
// The stream also keeps its syncs and the tags in effect. Engine-wide
// matters (handles, the callback thread, the device) belong to Engine.
#pragma once

#include "bass.h"
#include "buffer/ring_buffer.h"
#include "core/arrival_rate.h"
#include "core/config_store.h"
#include "core/stall_watch.h"
#include "core/sync_registry.h"
#include "core/tag_store.h"
#include "decoder/decoder_thread.h"
#include "buffer/pcm_queue.h"
#include "input/download.h"
#include "input/icy_filter.h"
#include "buffer/icy_timeline.h"
#include "input/playlist_parser.h"
#include "output/output_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenaudio {

// What a stream tells the engine from its pipeline threads.
class StreamHost {
public:
    virtual ~StreamHost() = default;
    // A META or OGG_CHANGE point was heard; tagText is what it changed the
    // tags to.
    virtual void onStreamEvent(HSTREAM handle, DWORD syncType, std::string tagText) = 0;
    // The last sample was heard.
    virtual void onStreamEnded(HSTREAM handle) = 0;
};

struct StreamSetup {
    HSTREAM handle;
    std::string url;
    DWORD flags;
    DOWNLOADPROC *downloadProc;
    void *user;
    NetworkOptions network;
    int outputRate;
};

// How opening went: a playable stream, a playlist to follow, or an error.
struct OpenResult {
    int error = BASS_OK;
    bool isPlaylist = false;
    std::vector<std::string> playlistEntries;
};

class Stream final : private Download::Listener,
                     private IcyFilter::Sink,
                     private DecoderThread::Listener,
                     private OutputThread::Listener {
public:
    // The download buffer holds this much audio at the stream's bitrate.
    // Playback starts once it is more than 75 % full, so 3.75 s are held
    // ahead of the listener: enough to ride out a network freeze of 1.5 s,
    // which TCP's retransmission back-off stretches to up to ~3.2 s without
    // a byte.
    static constexpr std::chrono::milliseconds kBufferDuration{5000};
    static constexpr int kDefaultBitrateKbps = 128;
    static constexpr int kMinBitrateKbps = 16;
    static constexpr int kMaxBitrateKbps = 640;
    static constexpr std::size_t kMaxPlaylistBytes = 64 * 1024;
    // While playing with the buffer at least this full (per cent of
    // kBufferDuration), or with at least kRelaxedOutputAhead written to the
    // output and not yet heard, the download reads only every
    // kDownloadReadPause: the bytes wait in the socket, a read takes all that
    // arrived meanwhile, and the thread wakes once a second instead of
    // for every packet. (Playback moves the decoded queue and the output's
    // buffer, PulseOutput::kBufferLength, out of the download buffer at
    // once; a station that sends in real time never fills it again.)
    static constexpr std::size_t kRelaxedFillPercent = 40;
    static constexpr std::chrono::milliseconds kRelaxedOutputAhead{1000};
    static constexpr std::chrono::milliseconds kDownloadReadPause{1000};
    // A stream whose bytes arrive at most 1 / kMeasuredShrinkRatio as fast as
    // its declared bitrate (ArrivalRate) gets a buffer of kBufferDuration at
    // the rate measured, while it prebuffers: at the declared rate the player
    // would wait several times as long as meant for the buffer to fill.
    static constexpr double kMeasuredShrinkRatio = 1.5;

    static std::size_t bufferBytesFor(int bitrateKbps);
    // The buffer for kBufferDuration at a measured rate, less the bytes the
    // decoder took from it to find the format (they play first, so above
    // 75 % of the smaller buffer at least 75 % of kBufferDuration is still
    // ahead of the listener), never below what kMinBitrateKbps needs.
    static std::size_t bufferBytesForRate(double bytesPerSecond, std::uint64_t takenByDecoder);

    Stream(StreamSetup setup, StreamHost &host);
    ~Stream() override;

    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    HSTREAM handle() const { return setup_.handle; }
    bool autoFree() const { return (setup_.flags & BASS_STREAM_AUTOFREE) != 0; }
    bool decodeOnly() const { return (setup_.flags & BASS_STREAM_DECODE) != 0; }

    // Starts the download; the decoder thread follows once the response is audio.
    void start();
    // Waits until the format is known, the body turned out to be a playlist,
    // opening failed, the deadline passed (BASS_ERROR_TIMEOUT) or abort()
    // was called (BASS_ERROR_INIT). Throws what kept the decoder thread from
    // starting.
    OpenResult waitUntilOpen(std::chrono::steady_clock::time_point deadline);
    // Ends every wait and transfer without waiting for the threads.
    void abort();
    // abort() and join every pipeline thread. Idempotent, any thread but the
    // stream's own download thread.
    void stop();

    bool isPlaying() const;
    // Starts playback on output. False if the stream was stopped.
    bool play(std::unique_ptr<AudioOutput> output);
    void setVolume(float volume);
    float volume() const { return volume_.load(); }

    // BASS_StreamGetFilePosition; nullopt for a mode the stream has no value for.
    std::optional<QWORD> filePosition(DWORD mode) const;
    // Copies the text in effect into out; false (out untouched) when none has.
    bool copyTags(TagKind kind, std::string &out) const { return tags_.copy(kind, out); }
    HSYNC addSync(DWORD type, SYNCPROC *proc, void *user);
    // On the callback thread: calls the syncs of this type until closeSyncs().
    void runSyncs(DWORD type) { syncs_.run(type, setup_.handle); }
    // From now on no sync of this stream is called; waits for a call under
    // way on another thread.
    void closeSyncs() { syncs_.close(); }

private:
    enum class BodyMode { Undecided, Audio, Playlist };

    // The phases of an open. Each moves only forward, as the arrows show;
    // abort() moves any phase to Aborted, and nothing leaves Aborted.
    //   Connecting -> ReadingPlaylist -> PlaylistRead
    //   Connecting -> DetectingFormat -> Ready | Failed
    //   Connecting -> Failed
    enum class OpenPhase {
        Connecting,      // no response yet (redirects included)
        ReadingPlaylist, // the response is a playlist; its body is being read
        DetectingFormat, // the response is audio; the decoder is finding its format
        Ready,           // the format is known: the stream can play
        PlaylistRead,    // the playlist's body is read: its entries are to be opened
        Failed,          // the open failed with OpenState::error
        Aborted,         // abort(): the stream is being freed, or BASS_Free was called
    };

    struct OpenState {
        OpenPhase phase = OpenPhase::Connecting;
        int error = BASS_OK;                      // Failed only
        std::vector<std::string> playlistEntries; // PlaylistRead only
        bool icyBitrateKnown = false;             // from DetectingFormat on: icy-br sized the buffer
        std::exception_ptr startFailure;          // Failed: why the decoder thread did not start
    };

    static bool isFinal(OpenPhase phase);

    // Download::Listener, on the download thread
    bool onResponse(const ResponseHeaders &head, const std::string &effectiveUrl) override;
    bool onBody(const std::uint8_t *data, std::size_t size) override;
    void onFinished(TransferOutcome outcome, bool responded) override;
    std::chrono::milliseconds readPause() override;
    // A playing stream starved for a while whose bytes come far slower than
    // it plays has stalled (StallWatch): its transfer ends, the rest is
    // played and END follows, as for a server that closed the connection.
    bool stalled() override;
    // IcyFilter::Sink, on the download thread
    bool onAudio(const std::uint8_t *data, std::size_t size) override;
    void onMetadata(std::uint64_t audioPosition, const std::string &text) override;
    // DecoderThread::Listener, on the decoder thread
    void onFormatKnown(std::int64_t bitRate) override;
    void onFormatFailed(DecodeFailure failure) override;
    void onFirstOggComments(std::string list) override;
    // OutputThread::Listener, on the output thread
    void onHeard(const StreamEvent &event) override;
    void onPlayedToEnd() override;

    void callDownloadProc(const void *data, DWORD size);
    // The buffer's size from the bitrate the stream declares (icy-br, else
    // the decoder's), and at most what its measured arrival rate needs.
    void sizeBufferFromDeclared(std::size_t bytes);
    void sizeBufferFromMeasured(std::size_t bytes);
    void applyBufferSizeLocked();
    // On the download thread, before playback: measures the arrival rate
    // and shrinks the buffer when the stream declared far more.
    void measureArrival(std::size_t size);
    // What playing takes: the buffer holds kBufferDuration at the stream's
    // bitrate (declared, or measured when it sends far less). Any thread.
    double playingBytesPerSecond() const;
    // Audio written to the output and not yet heard; zero before play().
    // Takes controlMutex_.
    std::chrono::milliseconds outputAhead() const;
    // On the download thread, once the body is audio (a playlist needs no
    // decoder). False, with the open Failed, when the thread cannot start.
    bool startDecoder();
    OpenResult openResultLocked() const;
    // Moves the open from `from` to `to`; false (and nothing changes) when
    // it has left `from` meanwhile, as after abort().
    bool advanceOpenLocked(OpenPhase from, OpenPhase to);

    // Locks, outermost first; a thread holding one takes only those after it:
    //   stopMutex_ -> controlMutex_ -> the decoder's and the output's own locks
    //   stopMutex_ -> openMutex_
    // openMutex_ is innermost: nothing else is locked while it is held (the
    // buffer is resized and the decoder woken outside it). The parts' own
    // locks (ring_, queue_, icyTimeline_, tags_, syncs_) are taken only for
    // their own calls and never wait for a stream lock.

    // Any thread; constant.
    const StreamSetup setup_;
    // Called on the output thread, no stream lock held.
    StreamHost &host_;

    // Shared parts, each with its own lock, declared before the threads that
    // use them.
    RingBuffer ring_;                      // download writes, decoder reads, any thread asks positions
    PcmQueue queue_;                       // decoder writes, output thread reads
    IcyTimeline icyTimeline_;              // download adds, decoder takes
    TagStore tags_;                        // download, decoder and output thread set; any thread copies
    SyncRegistry syncs_;                   // any thread adds and closes; the callback thread runs
    std::atomic<float> volume_{1.0f};      // any thread
    std::atomic<bool> playStarted_{false}; // set by play(), read on the download thread
    std::atomic<bool> ended_{false};       // set on the output thread, read by isPlaying()

    // Where the open stands. Guarded by openMutex_: the download and decoder
    // threads move it on, abort() on any thread ends it, and waitUntilOpen()
    // on the opening thread waits on openChanged_ for a final phase.
    mutable std::mutex openMutex_;
    std::condition_variable openChanged_;
    OpenState open_;

    // The buffer's size as declared and as measured (0: not yet); guarded by
    // bufferSizeMutex_, which is held to resize ring_ (the download and the
    // decoder thread both size it) and takes nothing but ring_'s own lock.
    std::mutex bufferSizeMutex_;
    std::size_t declaredBufferBytes_ = 0;
    std::size_t measuredBufferBytes_ = 0;

    // Download thread only: what the response body is and where its bytes go.
    BodyMode bodyMode_ = BodyMode::Undecided;
    PlaylistKind playlistKind_ = PlaylistKind::None;
    std::string playlistBody_;
    std::unique_ptr<IcyFilter> icyFilter_;
    std::string lastIcyText_;
    ArrivalRate arrivalRate_;
    bool arrivalJudged_ = false;
    StallWatch stallWatch_;

    // Pipeline threads, joined in stop() before anything above goes away.
    // The download starts on the opening thread, the decoder on the download
    // thread once the body is audio; both are asked to stop from any thread.
    const std::unique_ptr<Download> download_;
    DecoderThread decoder_;
    // Playback control: play(), setVolume() and isPlaying() on any thread,
    // readPause() and stalled() on the download thread, stop() on any thread but the
    // stream's own.
    mutable std::mutex controlMutex_;
    std::unique_ptr<OutputThread> output_; // guarded by controlMutex_
    bool stopped_ = false;                 // guarded by controlMutex_
    // Held for the whole of stop(), so two stops do not join the same
    // threads at once.
    std::mutex stopMutex_;
};

} // namespace lumenaudio
