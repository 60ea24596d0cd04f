// The engine's link to Windows' sound output (WASAPI, shared mode), opened
// by BASS_Init(-1) and shared by every stream's output: the COM thread that
// keeps the engine's objects in the MTA (com_thread.h), the device
// enumerator, and a watch on the default render device. When the default
// device changes (the user picks another, a headset is plugged in, the
// device in use is removed), every open output is woken and fails its next
// write, and its ReattachingOutput opens the new default device.
#pragma once

#include "output/com_thread.h"
#include "output/sound_system.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

namespace lumenaudio {

class WasapiSoundSystem final : public SoundSystem, public std::enable_shared_from_this<WasapiSoundSystem> {
public:
    // nullptr when COM cannot be used or there is no render device at all.
    static std::shared_ptr<WasapiSoundSystem> connect();
    ~WasapiSoundSystem() override;

    WasapiSoundSystem(const WasapiSoundSystem &) = delete;
    WasapiSoundSystem &operator=(const WasapiSoundSystem &) = delete;

    std::unique_ptr<AudioOutput> openOutput(int rate, float volume) override;

    ComThread &comThread() { return com_; }
    // On the COM thread: a new client on the default render device; nullptr
    // when there is none.
    Microsoft::WRL::ComPtr<IAudioClient> activateDefaultDevice();

    // How often the default render device has changed so far; any thread.
    std::uint64_t defaultDeviceChanges() const { return defaultDeviceChanges_.load(); }
    // How many audio clients were opened so far (each output, and each
    // reopening after a device change); any thread.
    std::uint64_t clientsOpened() const { return clientsOpened_.load(); }
    void noteClientOpened() { ++clientsOpened_; }
    // An output's wake event, set on every change of the default device
    // while it is watched; any thread.
    void watch(HANDLE wake);
    void unwatch(HANDLE wake);

private:
    class DeviceWatcher;

    WasapiSoundSystem() = default;
    // On the system's notification thread.
    void onDefaultDeviceChanged();

    // First member: ends last, after everything below was let go of on it.
    ComThread com_;
    // COM thread only.
    Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator_;
    Microsoft::WRL::ComPtr<DeviceWatcher> watcher_;

    std::atomic<std::uint64_t> defaultDeviceChanges_{0};
    std::atomic<std::uint64_t> clientsOpened_{0};
    std::mutex watchMutex_;
    std::vector<HANDLE> watched_; // guarded by watchMutex_
};

} // namespace lumenaudio
