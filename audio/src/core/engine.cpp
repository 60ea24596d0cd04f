/*
 * Holds the engine's state between BASS_Init and BASS_Free and takes each stream from opening
 * through playback to teardown. createStream() lets a StreamOpener try URLs through openOne(),
 * which keeps a stream in opening_ while it connects and moves it to streams_ once open, where
 * other calls find it by handle. Stream events come back through onStreamEvent() and
 * onStreamEnded() as tasks for the callback thread. mutex_ guards this state and is released
 * before any wait for a stream or a callback. Teardown first aborts, then joins threads, on the
 * caller's thread or, when user code is calling, on the teardown thread.
 */
#include "core/engine.h"

#include "core/callback_scope.h"
#include "core/dispatched_tags.h"
#include "core/stream_opener.h"
#include "util/http_url.h"
#include "util/log.h"
#include "output/null_output.h"
#include "output/sound_system.h"

#include <atomic>
#include <optional>

namespace lumenaudio {
namespace {

// Counts from 1 across the whole process, so BASS_Free does not restart the numbering. After
// 0xFFFFFFFF the counter wraps to 0, which means no stream, and the second increment gives 1.
HSTREAM nextStreamHandle() {
    static std::atomic<HSTREAM> counter{0};
    HSTREAM handle = ++counter;
    if (handle == 0)
        handle = ++counter;
    return handle;
}

bool validUrl(const char *url) { return url != nullptr && parseHttpUrl(url).has_value(); }

// What BASS_Free takes out of the engine: silenced at once, stopped and let
// go of where no thread waits in a cycle.
struct Detached {
    std::map<HSTREAM, std::shared_ptr<Stream>> streams;
    // Only aborted and released here, not stopped: the openOne() call that waits on each of these
    // does that itself.
    std::set<std::shared_ptr<Stream>> opening;
    std::unique_ptr<CallbackThread> callbacks;
    std::shared_ptr<SoundSystem> sound;

    // Ends every wait and transfer, and every callback: waits only for a
    // sync callback under way on the callback thread.
    void silence() {
        for (const auto &stream : opening)
            stream->abort(); // their BASS_StreamCreateURL returns 0 and cleans up
        // Before the syncs are closed, so that no queued task starts once the one under way
        // returns.
        if (callbacks)
            callbacks->requestStop();
        for (const auto &entry : streams) {
            entry.second->abort();
            entry.second->closeSyncs();
        }
    }
    // Joins every thread and lets go of everything.
    void finish() {
        // Stops the streams while the callback thread object and the sound system still exist;
        // those go last.
        for (const auto &entry : streams)
            entry.second->stop();
        streams.clear();
        opening.clear();
        callbacks.reset();
        sound.reset();
    }
};

} // namespace

Engine &Engine::instance() {
    static Engine engine;
    return engine;
}

// Covers a process that exits without BASS_Free; after one, free() finds no device and returns at
// once.
Engine::~Engine() { free(); }

int Engine::init(int device, DWORD rate) {
    // 1 selects the system output just as -1 does; only 0 means no sound.
    if (device != -1 && device != 0 && device != 1)
        return BASS_ERROR_DEVICE;
    if (rate == 0)
        rate = kDefaultRate;
    if (rate < kMinRate || rate > kMaxRate)
        return BASS_ERROR_FREQ;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An early way out that spares connecting to the sound system; the same test under the
        // second lock is the one that decides.
        if (device_ != Device::None)
            return BASS_ERROR_ALREADY;
    }
    // No stream can exist before device_ is set below, so the thread that takes over teardowns is
    // started by the time one needs it.
    teardown_.start();
    std::shared_ptr<SoundSystem> sound;
    if (device != 0) {
        sound = connectSoundSystem();
        if (!sound)
            return BASS_ERROR_DRIVER;
    }
    auto callbacks = std::make_unique<CallbackThread>();
    // Declared after sound and callbacks, so a call that loses the race unlocks first and only
    // then destroys its spare callback thread, which means joining it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ != Device::None)
        return BASS_ERROR_ALREADY; // another thread won the race
    device_ = device == 0 ? Device::NoSound : Device::System;
    rate_ = rate;
    sound_ = std::move(sound);
    callbacks_ = std::move(callbacks);
    return BASS_OK;
}

int Engine::free() {
    // Shared with the parcel, because the teardown thread may still be working on it after this
    // call has returned.
    const auto detached = std::make_shared<Detached>();
    TeardownThread::Parcel parcel([detached] { detached->finish(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (device_ == Device::None)
            return BASS_ERROR_INIT;
        detached->opening = opening_; // the last step that may fail
        // From here on new calls fail with BASS_ERROR_INIT, and with callbacks_ moved out, post()
        // drops what the streams still report.
        device_ = Device::None;
        detached->streams.swap(streams_);
        detached->callbacks = std::move(callbacks_);
        detached->sound = std::move(sound_);
    }
    // Without the lock: this may wait for a sync callback, and that callback may itself need
    // mutex_ to finish.
    detached->silence();
    if (CallbackScope::active()) {
        teardown_.post(std::move(parcel));
    } else {
        detached->finish();
        // Streams freed from callbacks earlier may still be stopping there:
        // once BASS_Free has returned, none of their callbacks runs either.
        teardown_.waitUntilIdle();
    }
    return BASS_OK;
}

std::shared_ptr<Stream> Engine::find(HSTREAM handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
}

// Returns the open stream, or nullptr with the reason in result: an error, or isPlaylist when the
// URL held a playlist and not audio.
std::shared_ptr<Stream> Engine::openOne(const std::string &url, DWORD flags, DOWNLOADPROC *proc, void *user,
                                        const NetworkOptions &network,
                                        std::chrono::steady_clock::time_point deadline, OpenResult &result) {
    DWORD rate = kDefaultRate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (device_ == Device::None) {
            result.error = BASS_ERROR_INIT;
            return nullptr;
        }
        rate = rate_;
    }
    StreamSetup setup{nextStreamHandle(), url, flags, proc, user, network, static_cast<int>(rate)};
    const auto stream = std::make_shared<Stream>(std::move(setup), static_cast<StreamHost &>(*this));
    // Made before any thread starts, so the failure paths need not build it when memory has
    // already run out.
    TeardownThread::Parcel parcel([stream] { stream->stop(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Asked again because BASS_Free may have run since the first look; a stream entered after
        // it would be missing from its list and not be aborted.
        if (device_ == Device::None) {
            result.error = BASS_ERROR_INIT;
            return nullptr;
        }
        opening_.insert(stream);
    }
    try {
        stream->start();
        // Waits with mutex_ free, so BASS_Free can get in and abort the stream, which ends this
        // wait.
        result = stream->waitUntilOpen(deadline);
        // One lock covers leaving opening_ and entering streams_, so BASS_Free cannot run in
        // between and miss the stream. It ends with the try block, before the teardown below joins
        // anything.
        std::lock_guard<std::mutex> lock(mutex_);
        opening_.erase(stream);
        if (result.error == BASS_OK && !result.isPlaylist) {
            if (device_ != Device::None) {
                streams_.emplace(stream->handle(), stream);
                return stream;
            }
            result.error = BASS_ERROR_INIT;
        }
    } catch (...) {
        // No thread could be made, or memory ran out: the stream goes.
        {
            // Unwinding has already released the lock of the try block. If adding to streams_
            // threw, the entry is gone and this erase does nothing.
            std::lock_guard<std::mutex> lock(mutex_);
            opening_.erase(stream);
        }
        stream->abort();
        finishStop(stream, std::move(parcel));
        throw;
    }
    stream->abort();
    finishStop(stream, std::move(parcel));
    return nullptr;
}

HSTREAM Engine::createStream(const char *url, DWORD flags, DOWNLOADPROC *proc, void *user, int &error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (device_ == Device::None) {
            error = BASS_ERROR_INIT;
            return 0;
        }
    }
    if (!validUrl(url)) {
        error = BASS_ERROR_ILLPARAM;
        return 0;
    }
    // One copy serves every URL tried, so a BASS_SetConfig from another thread does not change
    // options midway.
    const NetworkOptions network = config().network();
    StreamOpener opener(
        url, std::chrono::milliseconds(network.timeoutMs),
        [&](const std::string &candidate, StreamOpener::Clock::time_point deadline, OpenResult &result) {
            return openOne(candidate, flags, proc, user, network, deadline, result);
        });
    const std::shared_ptr<Stream> stream = opener.open(error);
    return stream ? stream->handle() : 0;
}

int Engine::freeStream(HSTREAM handle) {
    std::shared_ptr<Stream> stream;
    std::optional<TeardownThread::Parcel> parcel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = streams_.find(handle);
        if (it == streams_.end())
            return BASS_ERROR_HANDLE;
        stream = it->second;
        parcel.emplace([stream] { stream->stop(); }); // may fail: nothing has changed yet
        // Of two threads freeing the same handle, the one that erases it does the teardown; the
        // other gets BASS_ERROR_HANDLE.
        streams_.erase(it);
    }
    stream->abort();
    stream->closeSyncs();
    finishStop(stream, std::move(*parcel));
    return BASS_OK;
}

void Engine::finishStop(const std::shared_ptr<Stream> &stream, TeardownThread::Parcel parcel) {
    if (CallbackScope::active())
        teardown_.post(std::move(parcel)); // a stream's own download thread among them
    else
        stream->stop();
}

int Engine::play(HSTREAM handle) {
    const std::shared_ptr<Stream> stream = find(handle);
    if (!stream)
        return BASS_ERROR_HANDLE;
    if (stream->decodeOnly())
        return BASS_ERROR_DECODE;
    if (stream->isPlaying())
        return BASS_OK;
    Device device;
    DWORD rate;
    std::shared_ptr<SoundSystem> sound;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device = device_;
        rate = rate_;
        // This copy keeps the sound system alive while the output is opened without the lock, even
        // if BASS_Free runs meanwhile.
        sound = sound_;
    }
    std::unique_ptr<AudioOutput> output;
    if (device == Device::NoSound)
        output = std::make_unique<NullOutput>(static_cast<int>(rate));
    else if (device == Device::System && sound)
        output = sound->openOutput(static_cast<int>(rate), stream->volume());
    else
        return BASS_ERROR_INIT;
    if (!output)
        return BASS_ERROR_DRIVER;
    return stream->play(std::move(output)) ? BASS_OK : BASS_ERROR_HANDLE;
}

void Engine::post(CallbackThread::Task task) {
    // Held during the call so that free() cannot take callbacks_ away between the test and the
    // use.
    std::lock_guard<std::mutex> lock(mutex_);
    if (callbacks_)
        callbacks_->post(std::move(task));
}

void Engine::runSyncs(HSTREAM handle, DWORD syncType) {
    // Looked up when the task runs, not when it was posted: a stream freed in between gets no
    // callback.
    const std::shared_ptr<Stream> stream = find(handle);
    if (stream)
        stream->runSyncs(syncType);
}

void Engine::onStreamEvent(HSTREAM handle, DWORD syncType, std::string tagText) {
    post([this, handle, syncType, tagText = std::move(tagText)] {
        // Refers to the text owned by this task and must stay in scope until runSyncs() returns,
        // so callbacks can read it.
        const DispatchedTags dispatched(handle, syncType == BASS_SYNC_META ? TagKind::Meta : TagKind::Ogg,
                                        tagText);
        runSyncs(handle, syncType);
    });
}

void Engine::onStreamEnded(HSTREAM handle) {
    post([this, handle] {
        runSyncs(handle, BASS_SYNC_END);
        // Looked up again, since an end callback may have freed the stream itself. freeStream()
        // runs on the callback thread here, so the joining goes to the teardown thread.
        const std::shared_ptr<Stream> stream = find(handle);
        if (stream && stream->autoFree())
            freeStream(handle);
    });
}

} // namespace lumenaudio
