/*
 * Plays stereo float through a WASAPI shared-mode client whose free room the writing thread polls.
 * open() makes the objects on the COM thread; write() then copies frames, starts the device once
 * enough is buffered, and sleeps until room is expected, the caller's deadline passes or the event
 * is signalled. Volume, stop and release are posted to the COM thread, and the client's mutex
 * keeps them apart from the writer's calls. After a failure, an abort or a change of default
 * device, write() returns nullopt.
 */
#include "output/wasapi_output.h"

#include "buffer/pcm_queue.h"
#include "output/com_thread.h"
#include "output/wasapi_system.h"
#include "util/log.h"

#include <algorithm>
#include <cstring>

#include <audioclient.h>
#include <ksmedia.h>
#include <wrl/client.h>

namespace lumenaudio {

using Microsoft::WRL::ComPtr;

namespace {

constexpr std::size_t kBytesPerFrame = sizeof(float) * kOutputChannels;
// REFERENCE_TIME: units of 100 ns.
constexpr REFERENCE_TIME kReferenceTimePerMs = 10000;

// Rounds down: 500 ms at 44100 Hz is 22050 frames.
std::uint64_t framesOf(std::chrono::milliseconds duration, int rate) {
    return static_cast<std::uint64_t>(duration.count()) * static_cast<std::uint64_t>(rate) / 1000u;
}

std::chrono::microseconds durationOf(std::uint64_t frames, int rate) {
    return std::chrono::microseconds(frames * 1000000u / static_cast<std::uint64_t>(rate));
}

WAVEFORMATEXTENSIBLE stereoFloat(int rate) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = kOutputChannels;
    format.Format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = static_cast<WORD>(kBytesPerFrame);
    format.Format.nAvgBytesPerSec = static_cast<DWORD>(rate) * static_cast<DWORD>(kBytesPerFrame);
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return format;
}

unsigned long code(HRESULT result) { return static_cast<unsigned long>(result); }

} // namespace

// Shared between the output and the tasks it posts, so the objects stay alive until the last task
// has run, even when the output is destroyed before that.
struct WasapiOutput::Client {
    std::mutex mutex; // one call into the objects at a time
    ComPtr<IAudioClient> audio;
    ComPtr<IAudioRenderClient> render;
    ComPtr<IAudioClock> clock;
    ComPtr<IAudioStreamVolume> volume;
    UINT32 bufferFrames = 0;
    UINT64 clockFrequency = 0;
    bool started = false; // guarded by mutex

    void setVolumeLocked(float level) {
        float levels[kOutputChannels];
        std::fill(std::begin(levels), std::end(levels), std::clamp(level, 0.0f, 1.0f));
        volume->SetAllVolumes(kOutputChannels, levels);
    }
};

std::unique_ptr<WasapiOutput> WasapiOutput::open(std::shared_ptr<WasapiSoundSystem> system, int rate,
                                                 float volume) {
    auto client = std::make_shared<Client>();
    bool opened = false;
    system->comThread().runAndWait([&] {
        client->audio = system->activateDefaultDevice();
        if (!client->audio)
            return;
        const WAVEFORMATEXTENSIBLE format = stereoFloat(rate);
        // Windows converts to the mix format (another rate, channel layout
        // or sample type) itself.
        const DWORD flags = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY |
                            AUDCLNT_STREAMFLAGS_NOPERSIST;
        // The zero period is what shared mode demands. No event flag is set, so the device does
        // not signal free room and write() works it out from the padding.
        HRESULT result = client->audio->Initialize(AUDCLNT_SHAREMODE_SHARED, flags,
                                                   kBufferLength.count() * kReferenceTimePerMs, 0,
                                                   reinterpret_cast<const WAVEFORMATEX *>(&format), nullptr);
        if (FAILED(result)) {
            logDebug("WASAPI: the device refused stereo float at %d Hz (0x%08lx)", rate, code(result));
            return;
        }
        // The chain stops at the first failure. A zero clock frequency is refused as well, because
        // heardLocked() divides by it.
        if (FAILED(result = client->audio->GetBufferSize(&client->bufferFrames)) ||
            FAILED(result = client->audio->GetService(IID_PPV_ARGS(&client->render))) ||
            FAILED(result = client->audio->GetService(IID_PPV_ARGS(&client->clock))) ||
            FAILED(result = client->audio->GetService(IID_PPV_ARGS(&client->volume))) ||
            FAILED(result = client->clock->GetFrequency(&client->clockFrequency)) ||
            client->clockFrequency == 0) {
            logDebug("WASAPI: the playback did not open (0x%08lx)", code(result));
            return;
        }
        client->setVolumeLocked(volume);
        opened = true;
    });
    if (!opened) {
        // Let go of what was made where it was made.
        system->comThread().post([client = std::move(client)]() mutable { client.reset(); });
        return nullptr;
    }
    logDebug("WASAPI: playing at %d Hz, %u frames of buffer", rate, client->bufferFrames);
    system->noteClientOpened();
    return std::unique_ptr<WasapiOutput>(new WasapiOutput(std::move(system), std::move(client), rate));
}

// The count of default device changes is remembered so that usable() can notice a later one.
// Without its event the output starts out failed.
WasapiOutput::WasapiOutput(std::shared_ptr<WasapiSoundSystem> system, std::shared_ptr<Client> client,
                           int rate)
    : system_(std::move(system)), client_(std::move(client)), rate_(rate),
      deviceChangesAtOpen_(system_->defaultDeviceChanges()),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (wake_ != nullptr)
        system_->watch(wake_);
    else
        failed_ = true;
}

WasapiOutput::~WasapiOutput() {
    if (wake_ != nullptr) {
        // Unwatched before the handle is closed, so the system is not left with a closed handle to
        // signal.
        system_->unwatch(wake_);
        CloseHandle(wake_);
    }
    system_->comThread().post([client = client_]() mutable {
        {
            // The inner scope releases the mutex before the reset below, which may destroy the
            // client and the mutex in it.
            std::lock_guard<std::mutex> lock(client->mutex);
            client->audio->Stop();
        }
        client.reset(); // the last reference, mostly: released in the MTA
    });
}

bool WasapiOutput::usable() const {
    return !aborted_ && !failed_ && system_->defaultDeviceChanges() == deviceChangesAtOpen_;
}

// Rounds up, so 0.3 ms left waits 1 ms rather than 0, which would make callers spin. A signal set
// just before the wait is kept and ends it at once.
void WasapiOutput::sleepUntil(Clock::time_point then) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(then - Clock::now());
    if (left.count() > 0)
        WaitForSingleObject(wake_, static_cast<DWORD>(left.count()));
}

// aborted_ is tested under the mutex, and abort() sets it before posting its stop. A start
// therefore either sees the flag or comes before that stop, so playback does not go on after an
// abort.
void WasapiOutput::startLocked() {
    if (client_->started || aborted_)
        return;
    const HRESULT result = client_->audio->Start();
    if (FAILED(result)) {
        logDebug("WASAPI: the playback did not start (0x%08lx)", code(result));
        failed_ = true;
        return;
    }
    client_->started = true;
}

// Returns the frames taken, which may be fewer than given, 0 when wakeBy came before there was
// room, or nullopt when the output is unusable.
std::optional<std::size_t> WasapiOutput::write(const float *interleaved, std::size_t frames,
                                               Clock::time_point wakeBy) {
    joinMultithreadedApartment();
    const std::size_t request = std::max<std::size_t>(1, framesOf(kRequestSize, rate_));
    for (;;) {
        if (!usable())
            return std::nullopt;
        std::chrono::microseconds untilRoom{0};
        {
            std::lock_guard<std::mutex> lock(client_->mutex);
            if (!usable()) // abort() came meanwhile: its stop may have run already
                return std::nullopt;
            UINT32 padding = 0;
            HRESULT result = client_->audio->GetCurrentPadding(&padding);
            if (FAILED(result)) {
                // AUDCLNT_E_DEVICE_INVALIDATED: the device went away.
                logDebug("WASAPI: the device failed (0x%08lx)", code(result));
                failed_ = true;
                return std::nullopt;
            }
            const std::size_t room = client_->bufferFrames - std::min(padding, client_->bufferFrames);
            // Waits for a whole request unless less is left to write: with a request of 22050
            // frames, 50000 frames wait for 22050 free ones, 1000 frames for 1000.
            const std::size_t wanted = std::max<std::size_t>(1, std::min(frames, request));
            if (room >= wanted) {
                const std::size_t n = std::min(room, frames);
                BYTE *data = nullptr;
                // GetBuffer and ReleaseBuffer stay under one lock, since the Reset in abort()
                // fails between them.
                result = client_->render->GetBuffer(static_cast<UINT32>(n), &data);
                if (FAILED(result)) {
                    logDebug("WASAPI: no buffer to write (0x%08lx)", code(result));
                    failed_ = true;
                    return std::nullopt;
                }
                std::memcpy(data, interleaved, n * kBytesPerFrame);
                client_->render->ReleaseBuffer(static_cast<UINT32>(n), 0);
                written_ += n;
                if (padding + n >= framesOf(kStartFill, rate_))
                    startLocked();
                return n;
            }
            // A buffer full before the start fill plays what it has.
            startLocked();
            // With 22050 wanted, 4410 free and 44100 Hz, the missing 17640 frames take 400 ms to
            // play.
            untilRoom = durationOf(wanted - room, rate_);
        }
        const Clock::time_point roomAt = Clock::now() + untilRoom;
        sleepUntil(std::min(roomAt, wakeBy));
        // With room 400 ms away and wakeBy 100 ms away, this returns 0 after 100 ms so the caller
        // can act. An early signal goes round the loop and looks again.
        if (Clock::now() >= wakeBy && Clock::now() < roomAt)
            return usable() ? std::optional<std::size_t>(0) : std::nullopt;
    }
}

std::uint64_t WasapiOutput::heardLocked() {
    UINT64 position = 0;
    if (SUCCEEDED(client_->clock->GetPosition(&position, nullptr))) {
        const UINT64 frequency = client_->clockFrequency;
        const auto rate = static_cast<UINT64>(rate_);
        // Whole seconds and the remainder are scaled apart to keep the products small. Position
        // 72000 at frequency 48000 and rate 44100 gives 44100 + 22050 = 66150 frames.
        const std::uint64_t frames = position / frequency * rate + position % frequency * rate / frequency;
        // Kept from falling back and from passing what was written; a failed query repeats the
        // last answer.
        heard_ = std::max(heard_, std::min(frames, written_));
    }
    return heard_;
}

std::uint64_t WasapiOutput::playedFrames() {
    joinMultithreadedApartment();
    std::lock_guard<std::mutex> lock(client_->mutex);
    return heardLocked();
}

std::uint64_t WasapiOutput::bufferedFrames() {
    joinMultithreadedApartment();
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(client_->mutex);
    UINT32 padding = 0;
    return SUCCEEDED(client_->audio->GetCurrentPadding(&padding)) ? padding : 0;
}

// Audio shorter than the start fill would otherwise stay in the buffer unheard.
void WasapiOutput::finishWriting() {
    joinMultithreadedApartment();
    if (!usable())
        return;
    std::lock_guard<std::mutex> lock(client_->mutex);
    startLocked();
}

void WasapiOutput::drain() {
    joinMultithreadedApartment();
    // A clock that stops short of the end (a device that stalled) does not
    // hold the caller longer than the buffer and a second.
    const Clock::time_point giveUp = Clock::now() + kBufferLength + std::chrono::seconds(1);
    while (usable() && Clock::now() < giveUp) {
        {
            std::lock_guard<std::mutex> lock(client_->mutex);
            startLocked();
            if (heardLocked() >= written_)
                return;
        }
        // Sleeps without the mutex so that posted volume and stop tasks can run; abort() also ends
        // this sleep.
        sleepUntil(Clock::now() + kDrainPoll);
    }
}

void WasapiOutput::setVolume(float volume) {
    system_->comThread().post([client = client_, volume] {
        std::lock_guard<std::mutex> lock(client->mutex);
        client->setVolumeLocked(volume);
    });
}

void WasapiOutput::abort() {
    // Set before the event is signalled, so the woken writer finds it.
    aborted_ = true;
    SetEvent(wake_);
    // What the client holds is not played out: silent at once.
    system_->comThread().post([client = client_] {
        std::lock_guard<std::mutex> lock(client->mutex);
        // Reset drops the queued frames and works on a stopped stream only, hence this order.
        client->audio->Stop();
        client->audio->Reset();
        client->started = false;
    });
}

} // namespace lumenaudio
