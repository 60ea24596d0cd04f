// Sound through WASAPI in shared mode: one audio client on the default
// render device, stereo float at the engine's rate (Windows converts to the
// device's mix format when that differs).
//
// The client holds a large buffer (kBufferLength): it carries playback over
// a late writer. Writes are timed rather than woken every device period:
// write() sleeps until kRequestSize is free in the buffer (or wakeBy, abort,
// a change of the default device) and then fills it in one go, a few times a
// second. The client starts once kStartFill is in its buffer, or the last
// frame was written. Heard positions come from the client's clock
// (IAudioClock: the position of what the device plays now). The volume is
// the stream's own (IAudioStreamVolume), applied to what is played next, not
// to other programs' or streams' sound. abort() stops the client and drops
// what its buffer holds: silent at once.
//
// Threads: the client is made on the COM thread (com_thread.h) and used in
// the MTA: write, playedFrames, bufferedFrames, finishWriting and drain on
// the stream's output thread, which joins the MTA for that; setVolume,
// abort and the release of the client, called from any thread, run on the
// COM thread. The client's own lock makes those calls one at a time.
#pragma once

#include "output/audio_output.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include <windows.h>

namespace lumenaudio {

class WasapiSoundSystem;

class WasapiOutput final : public AudioOutput {
public:
    static constexpr std::chrono::milliseconds kBufferLength{2000};
    static constexpr std::chrono::milliseconds kStartFill{500};
    static constexpr std::chrono::milliseconds kRequestSize{500};
    // How often drain() looks at the position while the last frames play.
    static constexpr std::chrono::milliseconds kDrainPoll{10};

    // nullptr when the default device cannot play (none, or it refused the
    // format).
    static std::unique_ptr<WasapiOutput> open(std::shared_ptr<WasapiSoundSystem> system, int rate,
                                              float volume);
    ~WasapiOutput() override;

    std::optional<std::size_t> write(const float *interleaved, std::size_t frames,
                                     Clock::time_point wakeBy) override;
    std::uint64_t playedFrames() override;
    std::uint64_t bufferedFrames() override;
    void finishWriting() override;
    void drain() override;
    void setVolume(float volume) override;
    void abort() override;

private:
    struct Client; // the COM objects, shared with the tasks on the COM thread

    WasapiOutput(std::shared_ptr<WasapiSoundSystem> system, std::shared_ptr<Client> client, int rate);
    // False once aborted, the default device changed or the client failed.
    bool usable() const;
    void startLocked();
    std::uint64_t heardLocked();
    // Sleeps until then, abort() or a change of the default device.
    void sleepUntil(Clock::time_point then);

    const std::shared_ptr<WasapiSoundSystem> system_;
    const std::shared_ptr<Client> client_;
    const int rate_;
    const std::uint64_t deviceChangesAtOpen_;
    HANDLE wake_; // auto-reset: abort() and device changes set it

    std::atomic<bool> aborted_{false};
    std::atomic<bool> failed_{false};
    // Output thread only.
    std::uint64_t written_ = 0;
    std::uint64_t heard_ = 0;
};

} // namespace lumenaudio
