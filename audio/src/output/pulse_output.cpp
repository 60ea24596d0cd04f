#include "output/pulse_output.h"

#include "core/log.h"
#include "decoder/resampler.h"
#include "output/pulse_context.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <thread>

namespace lumenaudio {
namespace {

constexpr const char *kStreamName = "Lumenharbor stream";
constexpr std::chrono::milliseconds kStatePollInterval{2};
constexpr std::size_t kBytesPerFrame = sizeof(float) * kOutputChannels;

pa_cvolume stereoVolume(float volume) {
    pa_cvolume levels;
    pa_cvolume_set(&levels, kOutputChannels, pa_sw_volume_from_linear(std::clamp(volume, 0.0f, 1.0f)));
    return levels;
}

} // namespace

PulseOutput::PulseOutput(std::shared_ptr<PulseContext> pulse, int rate) : pulse_(std::move(pulse)), rate_(rate) {}

std::unique_ptr<PulseOutput> PulseOutput::open(std::shared_ptr<PulseContext> pulse, int rate, float volume) {
    std::unique_ptr<PulseOutput> output(new PulseOutput(pulse, rate));
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = static_cast<std::uint32_t>(rate);
    sampleFormat.channels = kOutputChannels;
    const pa_cvolume levels = stereoVolume(volume);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(
        static_cast<pa_usec_t>(std::chrono::microseconds(kTargetLatency).count()), &sampleFormat));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    bool connecting = false;
    {
        PulseContext::Lock lock(*pulse);
        output->stream_ = pa_stream_new(pulse->context(), kStreamName, &sampleFormat, nullptr);
        if (output->stream_ != nullptr) {
            pa_stream_set_state_callback(output->stream_, &PulseOutput::onStreamChange, output.get());
            pa_stream_set_write_callback(output->stream_, &PulseOutput::onWritable, output.get());
            const auto flags = static_cast<pa_stream_flags_t>(
                PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING);
            connecting =
                pa_stream_connect_playback(output->stream_, nullptr, &attributes, flags, &levels, nullptr) >= 0;
        }
    }
    if (!connecting)
        return nullptr; // the destructor takes the main loop lock itself
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
        pa_stream_state_t state;
        {
            PulseContext::Lock lock(*pulse);
            state = pa_stream_get_state(output->stream_);
        }
        if (state == PA_STREAM_READY)
            return output;
        if (!PA_STREAM_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) {
            logDebug("PulseAudio: the playback stream did not open");
            return nullptr;
        }
        std::this_thread::sleep_for(kStatePollInterval);
    }
}

PulseOutput::~PulseOutput() {
    if (stream_ == nullptr)
        return;
    PulseContext::Lock lock(*pulse_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PulseOutput::onStreamChange(pa_stream *, void *self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->pulse_->mainloop(), 0);
}

void PulseOutput::onWritable(pa_stream *, std::size_t, void *self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->pulse_->mainloop(), 0);
}

void PulseOutput::onDrained(pa_stream *, int, void *self) {
    auto *output = static_cast<PulseOutput *>(self);
    output->drained_ = true;
    pa_threaded_mainloop_signal(output->pulse_->mainloop(), 0);
}

bool PulseOutput::usableLocked() const {
    return !aborted_ && pa_stream_get_state(stream_) == PA_STREAM_READY &&
           pa_context_get_state(pulse_->context()) == PA_CONTEXT_READY;
}

bool PulseOutput::write(const float *interleaved, std::size_t frames) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(interleaved);
    std::size_t left = frames * kBytesPerFrame;
    PulseContext::Lock lock(*pulse_);
    while (left > 0) {
        if (!usableLocked())
            return false;
        std::size_t room = pa_stream_writable_size(stream_);
        if (room == static_cast<std::size_t>(-1))
            return false;
        room -= room % kBytesPerFrame;
        if (room == 0) {
            pa_threaded_mainloop_wait(pulse_->mainloop());
            continue;
        }
        const std::size_t n = std::min(room, left);
        if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return false;
        bytes += n;
        left -= n;
        written_ += n / kBytesPerFrame;
    }
    return true;
}

std::uint64_t PulseOutput::playedFrames() {
    PulseContext::Lock lock(*pulse_);
    refreshTimingLocked();
    pa_usec_t played = 0;
    if (pa_stream_get_time(stream_, &played) < 0)
        return 0;
    const std::uint64_t frames = played * static_cast<std::uint64_t>(rate_) / 1000000u;
    return std::min(frames, written_);
}

void PulseOutput::refreshTimingLocked() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTimingRequest_ < kTimingRefresh || !usableLocked())
        return;
    lastTimingRequest_ = now;
    pa_operation *operation = pa_stream_update_timing_info(stream_, nullptr, nullptr);
    if (operation != nullptr)
        pa_operation_unref(operation);
}

void PulseOutput::drain() {
    PulseContext::Lock lock(*pulse_);
    if (!usableLocked())
        return;
    drained_ = false;
    pa_operation *operation = pa_stream_drain(stream_, &PulseOutput::onDrained, this);
    if (operation == nullptr)
        return;
    while (!drained_ && usableLocked() && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(pulse_->mainloop());
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

void PulseOutput::setVolume(float volume) {
    PulseContext::Lock lock(*pulse_);
    if (!usableLocked())
        return;
    const pa_cvolume levels = stereoVolume(volume);
    pa_operation *operation = pa_context_set_sink_input_volume(pulse_->context(), pa_stream_get_index(stream_),
                                                               &levels, nullptr, nullptr);
    if (operation != nullptr)
        pa_operation_unref(operation);
}

void PulseOutput::abort() {
    PulseContext::Lock lock(*pulse_);
    aborted_ = true;
    pa_threaded_mainloop_signal(pulse_->mainloop(), 0);
}

} // namespace lumenaudio
