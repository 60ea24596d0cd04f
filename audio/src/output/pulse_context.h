// The engine's connection to the PulseAudio server: a threaded main loop and
// a context, opened by BASS_Init(-1) and shared by every stream's output.
// When the server goes away (stopped, killed, restarted), the context fails;
// relink() replaces it with a new one, so outputs can open again once the
// server is back.
#pragma once

#include "output/sound_system.h"

#include <chrono>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;

namespace lumenaudio {

class PulseContext final : public SoundSystem, public std::enable_shared_from_this<PulseContext> {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    // How often a wait for the server (a context or a playback becoming
    // ready) looks at the state.
    static constexpr std::chrono::milliseconds kStatePollInterval{2};

    enum class Link { Ready, Connecting, Lost };

    // nullptr when no server answers within kConnectTimeout.
    static std::shared_ptr<PulseContext> connect();
    ~PulseContext() override;

    PulseContext(const PulseContext &) = delete;
    PulseContext &operator=(const PulseContext &) = delete;

    // A playback of stereo float at rate that re-attaches itself
    // when the server comes back after going away; nullptr on failure.
    std::unique_ptr<AudioOutput> openOutput(int rate, float volume) override;

    // The state of the connection; a lost one (or one that has not become
    // ready within kConnectTimeout) is replaced by a new attempt. Never waits.
    Link relink();

    pa_threaded_mainloop *mainloop() const { return mainloop_; }
    // The current context; may be replaced by relink(), so only read and use
    // it with the main loop locked.
    pa_context *context() const { return context_; }

    // Locks the main loop for its scope.
    class Lock {
    public:
        explicit Lock(const PulseContext &pulse);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *mainloop_;
    };

private:
    PulseContext() = default;
    // A new context connecting to the server; false if it cannot even start.
    bool startContextLocked();
    void dropContextLocked();
    // Waits until the context is ready (true), failed or kConnectTimeout passed.
    bool waitUntilReady();

    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;                          // guarded by the main loop lock
    std::chrono::steady_clock::time_point connectStarted_{}; // guarded by the main loop lock
};

} // namespace lumenaudio
