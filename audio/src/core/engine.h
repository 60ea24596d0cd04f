// The engine: its lifetime (BASS_Init/BASS_Free), the output device, the
// table of streams by handle, and the callback thread that runs syncs.
//
// The engine lock (mutex_) guards only the tables; it is never held while a
// stream opens, while a stream's threads are joined, or while a callback runs.
//
// A stream is never destroyed on one of its own threads, and a thread that
// runs user code (see CallbackScope) never joins a stream's threads: a free
// called there takes the stream out of the tables and stops its callbacks at
// once, and leaves the joining to the teardown thread.
#pragma once

#include "bass.h"
#include "core/callback_thread.h"
#include "core/stream.h"
#include "core/teardown_thread.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace lumenaudio {

class SoundSystem;

class Engine final : private StreamHost {
public:
    static constexpr DWORD kDefaultRate = 44100;
    static constexpr DWORD kMinRate = 8000;
    static constexpr DWORD kMaxRate = 192000;

    static Engine &instance();

    // Each returns BASS_OK or an error code.
    int init(int device, DWORD rate);
    int free();

    // Opens url, following playlists; error is set on failure (handle 0).
    HSTREAM createStream(const char *url, DWORD flags, DOWNLOADPROC *proc, void *user, int &error);
    int freeStream(HSTREAM handle);
    int play(HSTREAM handle);

    // The stream with this handle, or nullptr.
    std::shared_ptr<Stream> find(HSTREAM handle) const;

private:
    Engine() = default;
    // A program that ends without BASS_Free still stops its streams' threads.
    ~Engine() override;

    enum class Device { None, NoSound, System };

    // StreamHost, called on a stream's output thread
    void onStreamEvent(HSTREAM handle, DWORD syncType, std::string tagText) override;
    void onStreamEnded(HSTREAM handle) override;

    void post(CallbackThread::Task task);
    void runSyncs(HSTREAM handle, DWORD syncType);
    // Joins the stopped stream's threads here, or on the teardown thread
    // when the calling thread runs user code. parcel: that hand-over,
    // made beforehand by the caller (stopping the stream).
    void finishStop(const std::shared_ptr<Stream> &stream, TeardownThread::Parcel parcel);

    // One connection attempt for StreamOpener: a stream, or a playlist to
    // follow, or an error.
    std::shared_ptr<Stream> openOne(const std::string &url, DWORD flags, DOWNLOADPROC *proc, void *user,
                                    const NetworkOptions &network,
                                    std::chrono::steady_clock::time_point deadline, OpenResult &result);

    mutable std::mutex mutex_;
    Device device_ = Device::None;
    DWORD rate_ = kDefaultRate;
    std::shared_ptr<SoundSystem> sound_; // the system's sound output, for Device::System
    std::unique_ptr<CallbackThread> callbacks_;
    std::map<HSTREAM, std::shared_ptr<Stream>> streams_;
    std::set<std::shared_ptr<Stream>> opening_; // streams inside createStream
    // Last member: it finishes its work (which may still reach the members
    // above) before any of them goes away.
    TeardownThread teardown_;
};

} // namespace lumenaudio
