// The engine's connection to the PulseAudio server: a threaded main loop and
// a context, opened by BASS_Init(-1) and shared by every stream's output.
#pragma once

#include <chrono>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;

namespace lumenaudio {

class AudioOutput;

class PulseContext : public std::enable_shared_from_this<PulseContext> {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};

    // nullptr when no server answers within kConnectTimeout.
    static std::shared_ptr<PulseContext> connect();
    ~PulseContext();

    PulseContext(const PulseContext &) = delete;
    PulseContext &operator=(const PulseContext &) = delete;

    // A playback stream of stereo float at rate; nullptr on failure.
    std::unique_ptr<AudioOutput> openOutput(int rate, float volume);

    pa_threaded_mainloop *mainloop() const { return mainloop_; }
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

    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
};

} // namespace lumenaudio
