#include "output/pulse_context.h"

#include "core/log.h"
#include "output/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <thread>

namespace lumenaudio {
namespace {

constexpr const char *kApplicationName = "Lumenharbor";
constexpr std::chrono::milliseconds kStatePollInterval{2};

void signalMainloop(pa_context *, void *mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(mainloop), 0);
}

} // namespace

PulseContext::Lock::Lock(const PulseContext &pulse) : mainloop_(pulse.mainloop_) {
    pa_threaded_mainloop_lock(mainloop_);
}

PulseContext::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

std::shared_ptr<PulseContext> PulseContext::connect() {
    std::shared_ptr<PulseContext> pulse(new PulseContext());
    pulse->mainloop_ = pa_threaded_mainloop_new();
    if (pulse->mainloop_ == nullptr)
        return nullptr;
    pulse->context_ = pa_context_new(pa_threaded_mainloop_get_api(pulse->mainloop_), kApplicationName);
    if (pulse->context_ == nullptr)
        return nullptr;
    pa_context_set_state_callback(pulse->context_, &signalMainloop, pulse->mainloop_);
    if (pa_context_connect(pulse->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(pulse->mainloop_) < 0) {
        logDebug("PulseAudio: %s", pa_strerror(pa_context_errno(pulse->context_)));
        return nullptr;
    }
    // pa_threaded_mainloop_wait has no time-out: poll the state instead, so
    // a server that accepts but never answers cannot hold BASS_Init.
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
        pa_context_state_t state;
        {
            Lock lock(*pulse);
            state = pa_context_get_state(pulse->context_);
        }
        if (state == PA_CONTEXT_READY)
            return pulse;
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) {
            logDebug("PulseAudio: no server (%s)", pa_strerror(pa_context_errno(pulse->context_)));
            return nullptr;
        }
        std::this_thread::sleep_for(kStatePollInterval);
    }
}

PulseContext::~PulseContext() {
    if (mainloop_ != nullptr)
        pa_threaded_mainloop_stop(mainloop_);
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (mainloop_ != nullptr)
        pa_threaded_mainloop_free(mainloop_);
}

std::unique_ptr<AudioOutput> PulseContext::openOutput(int rate, float volume) {
    return PulseOutput::open(shared_from_this(), rate, volume);
}

} // namespace lumenaudio
