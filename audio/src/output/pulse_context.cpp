/*
 * Keeps one PulseAudio context on a threaded main loop and opens playbacks through it. connect()
 * starts the context before the loop thread runs, then polls until the server is ready or the time
 * is up. openOutput() repairs a failed context through relink(), waits if needed, and gives the
 * playback an opener that can repair it again later. While the loop runs, the context is read and
 * replaced under the main loop lock.
 */
#include "output/pulse_context.h"

#include "util/log.h"
#include "output/pulse_output.h"
#include "output/reattaching_output.h"

#include <pulse/pulseaudio.h>

#include <thread>

namespace lumenaudio {
namespace {

constexpr const char *kApplicationName = "Lumenharbor";

void signalMainloop(pa_context *, void *mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(mainloop), 0);
}

} // namespace

PulseContext::Lock::Lock(const PulseContext &pulse) : mainloop_(pulse.mainloop_) {
    pa_threaded_mainloop_lock(mainloop_);
}

PulseContext::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

// Expects no context in context_, as the pointer is overwritten. A false return may leave a
// context that failed to connect, which relink() drops itself and connect() leaves to the
// destructor.
bool PulseContext::startContextLocked() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), kApplicationName);
    if (context_ == nullptr)
        return false;
    connectStarted_ = std::chrono::steady_clock::now();
    pa_context_set_state_callback(context_, &signalMainloop, mainloop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        logDebug("PulseAudio: %s", pa_strerror(pa_context_errno(context_)));
        return false;
    }
    return true;
}

void PulseContext::dropContextLocked() {
    if (context_ == nullptr)
        return;
    // Playbacks made on it keep their own reference until they are closed.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

std::shared_ptr<PulseContext> PulseContext::connect() {
    std::shared_ptr<PulseContext> pulse(new PulseContext());
    pulse->mainloop_ = pa_threaded_mainloop_new();
    if (pulse->mainloop_ == nullptr)
        return nullptr;
    // The main loop is not running yet: no lock needed.
    if (!pulse->startContextLocked() || pa_threaded_mainloop_start(pulse->mainloop_) < 0)
        return nullptr;
    return pulse->waitUntilReady() ? pulse : nullptr;
}

bool PulseContext::waitUntilReady() {
    // pa_threaded_mainloop_wait has no time-out: poll the state instead, so
    // a server that accepts but never answers cannot hold the caller.
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        {
            // Held for one look at a time: the main loop thread needs this lock to move the
            // connection on during the sleep.
            Lock lock(*this);
            if (context_ != nullptr)
                state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY)
                return true;
            // An absent context leaves the state UNCONNECTED, which does not count as good, so the
            // wait ends at once instead of running to the deadline.
            if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) {
                logDebug("PulseAudio: no server (%s)",
                         context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "no context");
                return false;
            }
        }
        std::this_thread::sleep_for(kStatePollInterval);
    }
}

PulseContext::Link PulseContext::relink() {
    Lock lock(*this);
    const pa_context_state_t state = context_ != nullptr ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY)
        return Link::Ready;
    // An attempt still authorizing after 5000 ms is given up and replaced, while one 3000 ms old
    // is left alone and reported as Connecting.
    const bool overdue = std::chrono::steady_clock::now() - connectStarted_ >= kConnectTimeout;
    if (PA_CONTEXT_IS_GOOD(state) && !overdue)
        return Link::Connecting;
    dropContextLocked();
    if (!startContextLocked()) {
        dropContextLocked();
        return Link::Lost;
    }
    logDebug("PulseAudio: connecting to the server again");
    return Link::Connecting;
}

PulseContext::~PulseContext() {
    // Stopping comes first and without the lock, since it joins the loop thread. The loop is freed
    // last because the context uses its API.
    if (mainloop_ != nullptr)
        pa_threaded_mainloop_stop(mainloop_);
    dropContextLocked(); // the main loop no longer runs
    if (mainloop_ != nullptr)
        pa_threaded_mainloop_free(mainloop_);
}

std::shared_ptr<SoundSystem> connectSoundSystem() { return PulseContext::connect(); }

std::unique_ptr<AudioOutput> PulseContext::openOutput(int rate, float volume) {
    // A server that went away since BASS_Init may be back by now.
    if (relink() != Link::Ready && !waitUntilReady())
        return nullptr;
    std::unique_ptr<AudioOutput> first = PulseOutput::open(shared_from_this(), rate, volume);
    if (!first)
        return nullptr;
    std::weak_ptr<PulseContext> weak = weak_from_this();
    // Does not wait: a context still connecting gives nullptr, and a later call can find it ready.
    // The weak pointer keeps this opener from holding the connection alive by itself.
    auto reopen = [weak, rate](float volumeNow) -> std::unique_ptr<AudioOutput> {
        const std::shared_ptr<PulseContext> pulse = weak.lock();
        if (!pulse || pulse->relink() != Link::Ready)
            return nullptr;
        return PulseOutput::open(pulse, rate, volumeNow);
    };
    return std::make_unique<ReattachingOutput>(std::move(first), std::move(reopen), rate, volume);
}

} // namespace lumenaudio
