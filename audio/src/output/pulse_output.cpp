/*
 * Plays float frames through one PulseAudio stream and works out how much of them has been heard.
 * open() connects the stream corked; write() fills the room the server offers and uncorks it once
 * enough is buffered, or finishWriting() and drain() do so for a short stream. Two locks are at
 * work: the main loop lock guards the stream and the counters, while changeMutex_ guards the flags
 * write() sleeps on. Callbacks on the main loop thread set those flags, and also signal the main
 * loop where drain() may be waiting. After abort() or a lost server, usableLocked() stays false
 * and calls return without effect.
 */
#include "output/pulse_output.h"

#include "util/log.h"
#include "buffer/pcm_queue.h"
#include "output/pulse_context.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <thread>

namespace lumenaudio {
namespace {

constexpr const char *kPlaybackName = "Lumenharbor stream";
constexpr std::size_t kBytesPerFrame = sizeof(float) * kOutputChannels;

// For stereo float at 48000, 2000 ms come to 768000 bytes.
std::uint32_t bytesOf(std::chrono::milliseconds duration, const pa_sample_spec &format) {
    return static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(std::chrono::microseconds(duration).count()), &format));
}

std::uint64_t framesOf(std::chrono::milliseconds duration, int rate) {
    return static_cast<std::uint64_t>(duration.count()) * static_cast<std::uint64_t>(rate) / 1000u;
}

// Releases only our reference; the request itself still runs. A null operation means the request
// could not be made, which is ignored here.
void dropOperation(pa_operation *operation) {
    if (operation != nullptr)
        pa_operation_unref(operation);
}

pa_cvolume stereoVolume(float volume) {
    pa_cvolume levels;
    // Converts the linear factor to PulseAudio's own volume scale, on which 1.0 is the normal
    // level. Values outside 0 to 1 are clamped, so nothing is amplified.
    pa_cvolume_set(&levels, kOutputChannels, pa_sw_volume_from_linear(std::clamp(volume, 0.0f, 1.0f)));
    return levels;
}

} // namespace

PulseOutput::PulseOutput(std::shared_ptr<PulseContext> pulse, int rate)
    : pulse_(std::move(pulse)), rate_(rate), heard_(rate) {}

std::unique_ptr<PulseOutput> PulseOutput::open(std::shared_ptr<PulseContext> pulse, int rate, float volume) {
    std::unique_ptr<PulseOutput> output(new PulseOutput(pulse, rate));
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = static_cast<std::uint32_t>(rate);
    sampleFormat.channels = kOutputChannels;
    const pa_cvolume levels = stereoVolume(volume);
    pa_buffer_attr attributes{};
    // All bits set leaves the choice to the server; fragsize below matters only for recording.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = bytesOf(kBufferLength, sampleFormat);
    attributes.prebuf = bytesOf(kPrebuffer, sampleFormat);
    attributes.minreq = bytesOf(kRequestSize, sampleFormat);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    bool connecting = false;
    {
        PulseContext::Lock lock(*pulse);
        output->playback_ = pa_stream_new(pulse->context(), kPlaybackName, &sampleFormat, nullptr);
        if (output->playback_ != nullptr) {
            // Set before connecting so that no change is missed. The raw pointer stays valid when
            // the unique_ptr is returned, since the object itself does not move.
            pa_stream_set_state_callback(output->playback_, &PulseOutput::onPlaybackChange, output.get());
            pa_stream_set_write_callback(output->playback_, &PulseOutput::onWritable, output.get());
            // No PA_STREAM_ADJUST_LATENCY: the buffer is ours to hold, the
            // sink's own latency stays as other clients need it. No
            // interpolation either: HeardClock does that.
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED);
            connecting = pa_stream_connect_playback(output->playback_, nullptr, &attributes, flags, &levels,
                                                    nullptr) >= 0;
        }
    }
    if (!connecting)
        return nullptr; // the destructor takes the main loop lock itself
    // Polls like PulseContext::waitUntilReady(), taking the lock only for each look, so a silent
    // server holds the caller no longer than kConnectTimeout.
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
        pa_stream_state_t state;
        {
            PulseContext::Lock lock(*pulse);
            state = pa_stream_get_state(output->playback_);
        }
        if (state == PA_STREAM_READY)
            return output;
        if (!PA_STREAM_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) {
            logDebug("PulseAudio: the playback did not open");
            return nullptr;
        }
        std::this_thread::sleep_for(PulseContext::kStatePollInterval);
    }
}

PulseOutput::~PulseOutput() {
    if (playback_ == nullptr)
        return;
    // Holding the lock means no callback is running on this output while it is taken apart.
    PulseContext::Lock lock(*pulse_);
    if (timingRequest_ != nullptr) {
        // Its answer would still come after the disconnect, to an output
        // that is gone.
        if (pa_operation_get_state(timingRequest_) == PA_OPERATION_RUNNING)
            pa_operation_cancel(timingRequest_);
        pa_operation_unref(timingRequest_);
    }
    // Cleared before the disconnect, which changes the state and would otherwise call back into an
    // object being destroyed.
    pa_stream_set_state_callback(playback_, nullptr, nullptr);
    pa_stream_set_write_callback(playback_, nullptr, nullptr);
    pa_stream_disconnect(playback_);
    pa_stream_unref(playback_);
}

void PulseOutput::onPlaybackChange(pa_stream *, void *self) {
    auto *output = static_cast<PulseOutput *>(self);
    // Wakes a write() waiting on changeWake_; the signal below is for drain(), which waits on the
    // main loop instead.
    output->notePlaybackChange(Change::State);
    pa_threaded_mainloop_signal(output->pulse_->mainloop(), 0);
}

void PulseOutput::onWritable(pa_stream *, std::size_t, void *self) {
    static_cast<PulseOutput *>(self)->notePlaybackChange(Change::Writable);
}

void PulseOutput::notePlaybackChange(Change change) {
    {
        // Callbacks come here holding the main loop lock, so that lock is taken first and
        // changeMutex_ second. Taking the main loop lock while holding changeMutex_ could
        // deadlock.
        std::lock_guard<std::mutex> lock(changeMutex_);
        changed_ = true;
        // Kept until waitForPlaybackChange() hands it out, so a later write request does not hide
        // the report.
        positionReported_ = positionReported_ || change == Change::PositionReported;
    }
    changeWake_.notify_all();
}

// Leaves changed_ set; write() clears it before its next look. A report is returned in preference
// to a plain change, even when both came.
PulseOutput::Wake PulseOutput::waitForPlaybackChange(Clock::time_point wakeBy) {
    std::unique_lock<std::mutex> lock(changeMutex_);
    if (!changeWake_.wait_until(lock, wakeBy, [this] { return changed_; }))
        return Wake::TimedOut;
    if (!positionReported_)
        return Wake::Changed;
    positionReported_ = false;
    return Wake::PositionReported;
}

void PulseOutput::onTimingInfo(pa_stream *playback, int success, void *self) {
    auto *output = static_cast<PulseOutput *>(self);
    // A failed or unusable report is dropped and the clock goes on from the previous one.
    const pa_timing_info *timing = success ? pa_stream_get_timing_info(playback) : nullptr;
    if (timing == nullptr || timing->read_index_corrupt || timing->read_index < 0)
        return;
    // The report was current when the server sent it, transport_usec ago.
    const auto at = Clock::now() - std::chrono::microseconds(timing->transport_usec);
    // The read index counts bytes the server has taken from the buffer: 384000 at 8 bytes a frame
    // are 48000 frames. Of these, a sink latency of 20000 microseconds at a rate of 48000 leaves
    // 960 still unheard.
    const std::uint64_t taken = static_cast<std::uint64_t>(timing->read_index) / kBytesPerFrame;
    const std::uint64_t unheard = timing->sink_usec * static_cast<std::uint64_t>(output->rate_) / 1000000u;
    output->heard_.report(taken, unheard, at);
    output->notePlaybackChange(Change::PositionReported);
}

void PulseOutput::onDrained(pa_stream *, int, void *self) {
    auto *output = static_cast<PulseOutput *>(self);
    // Set whether or not the drain succeeded, so that drain() stops waiting either way.
    output->drained_ = true;
    pa_threaded_mainloop_signal(output->pulse_->mainloop(), 0);
}

bool PulseOutput::usableLocked() const {
    // The playback is tested before the context on purpose: relink() can leave no current context,
    // and playbacks of a dropped one are no longer ready, so the context is then not asked.
    return !aborted_ && pa_stream_get_state(playback_) == PA_STREAM_READY &&
           pa_context_get_state(pulse_->context()) == PA_CONTEXT_READY;
}

std::optional<std::size_t> PulseOutput::write(const float *interleaved, std::size_t frames,
                                              Clock::time_point wakeBy) {
    for (;;) {
        {
            // Cleared before looking, so a request that comes after the
            // look is not missed by the wait below.
            std::lock_guard<std::mutex> lock(changeMutex_);
            changed_ = false;
        }
        {
            PulseContext::Lock lock(*pulse_);
            if (!usableLocked())
                return std::nullopt;
            const std::size_t room = pa_stream_writable_size(playback_);
            if (room == static_cast<std::size_t>(-1))
                return std::nullopt;
            // Only whole frames are written: room for 12004 bytes holds 1500 frames of 8 bytes.
            // The caller gets the count and offers the rest again.
            const std::size_t n = std::min(room / kBytesPerFrame, frames);
            if (n > 0) {
                // With no free callback the library copies the samples, so the caller may reuse
                // its buffer at once.
                if (pa_stream_write(playback_, interleaved, n * kBytesPerFrame, nullptr, 0,
                                    PA_SEEK_RELATIVE) < 0)
                    return std::nullopt;
                written_ += n;
                // At a rate of 48000 the start fill is 72000 frames. Later writes skip this, as
                // startPending_ is cleared by the first start.
                if (startPending_ && bufferedFramesLocked() >= framesOf(kStartFill, rate_))
                    startLocked();
                return n;
            }
        }
        // Only a plain change is worth another look at the room. A time-out or a timing report
        // returns 0, so the caller can report events and plan its next wake; an abort is found at
        // the top of the loop or on the next call.
        if (waitForPlaybackChange(wakeBy) != Wake::Changed)
            return 0;
    }
}

std::uint64_t PulseOutput::playedFrames() {
    PulseContext::Lock lock(*pulse_);
    // Only sends the request. The answer arrives later on the main loop thread, so this call still
    // works from the last report.
    refreshTimingLocked();
    // The clock moves on between reports and could run past the audio, so the result is held to
    // what was written.
    return std::min(heard_.heardBy(Clock::now()), written_);
}

std::uint64_t PulseOutput::bufferedFrames() {
    PulseContext::Lock lock(*pulse_);
    return bufferedFramesLocked();
}

std::uint64_t PulseOutput::bufferedFramesLocked() const {
    if (!usableLocked())
        return 0;
    const pa_buffer_attr *granted = pa_stream_get_buffer_attr(playback_);
    const std::size_t room = pa_stream_writable_size(playback_);
    // The room can reach or exceed the target length when the buffer is empty, and the unsigned
    // subtraction below would wrap.
    if (granted == nullptr || room == static_cast<std::size_t>(-1) || room >= granted->tlength)
        return 0;
    // What is missing from the target length is what is buffered: 768000 less 192000 bytes of room
    // is 576000 bytes, or 72000 frames.
    return (granted->tlength - room) / kBytesPerFrame;
}

void PulseOutput::refreshTimingLocked() {
    if (timingRequest_ != nullptr) {
        if (pa_operation_get_state(timingRequest_) == PA_OPERATION_RUNNING)
            return; // one at a time: a busy server answers late
        pa_operation_unref(timingRequest_);
        timingRequest_ = nullptr;
    }
    const auto now = std::chrono::steady_clock::now();
    // Also limits how often the server is asked, however often the position is read.
    if (now - lastTimingRequest_ < kTimingRefresh || !usableLocked())
        return;
    lastTimingRequest_ = now;
    timingRequest_ = pa_stream_update_timing_info(playback_, &PulseOutput::onTimingInfo, this);
}

void PulseOutput::startLocked() {
    if (!startPending_)
        return;
    startPending_ = false;
    logDebug("PulseAudio: playing, %llu ms buffered",
             static_cast<unsigned long long>(bufferedFramesLocked() * 1000u / static_cast<unsigned>(rate_)));
    dropOperation(pa_stream_cork(playback_, 0, nullptr, nullptr));
}

void PulseOutput::finishWriting() {
    PulseContext::Lock lock(*pulse_);
    // A stream shorter than kStartFill would otherwise stay corked, and its events would not be
    // heard while playOut() waits for them.
    if (usableLocked())
        startLocked();
}

void PulseOutput::drain() {
    PulseContext::Lock lock(*pulse_);
    if (!usableLocked())
        return;
    // A corked playback does not drain, so it has to be started first.
    startLocked();
    // Reset before the request, so an earlier drain cannot end this wait.
    drained_ = false;
    pa_operation *operation = pa_stream_drain(playback_, &PulseOutput::onDrained, this);
    if (operation == nullptr)
        return;
    // Waiting releases the lock, so callbacks and abort() can get in. The signal is shared by
    // several causes, hence the conditions are tested again after each one.
    while (!drained_ && usableLocked() && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(pulse_->mainloop());
    // Reached after an abort or a lost server; cancelling keeps the callback from arriving after
    // this call has returned.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

void PulseOutput::setVolume(float volume) {
    PulseContext::Lock lock(*pulse_);
    // An unusable playback ignores the new volume, and nothing here remembers it.
    if (!usableLocked())
        return;
    const pa_cvolume levels = stereoVolume(volume);
    dropOperation(pa_context_set_sink_input_volume(pulse_->context(), pa_stream_get_index(playback_), &levels,
                                                   nullptr, nullptr));
}

void PulseOutput::abort() {
    {
        PulseContext::Lock lock(*pulse_);
        if (usableLocked()) {
            // What the server holds is not played out: silent at once.
            dropOperation(pa_stream_cork(playback_, 1, nullptr, nullptr));
            dropOperation(pa_stream_flush(playback_, nullptr, nullptr));
        }
        // Set only after the cork and flush, because usableLocked() is false from here on. The
        // signal below wakes drain().
        aborted_ = true;
        pa_threaded_mainloop_signal(pulse_->mainloop(), 0);
    }
    // Wakes a waiting write(), which then finds the playback unusable and returns nullopt.
    notePlaybackChange(Change::State);
}

} // namespace lumenaudio
