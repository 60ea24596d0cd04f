/*
 * Connects the engine to Windows' endpoint enumerator, opens outputs on the default render device
 * and passes on word of a device change. connect() does its COM work as a task on com_ and hands
 * out a system only when a render endpoint exists; the destructor takes that work apart on the
 * same thread. A change travels from DeviceWatcher to onDefaultDeviceChanged(), which raises a
 * counter and then sets the wake event of each watched output. Outputs are wrapped in a
 * ReattachingOutput together with a function that opens the device that is the default by then.
 */
#include "output/wasapi_system.h"

#include "output/audio_output.h"
#include "output/reattaching_output.h"
#include "output/wasapi_output.h"
#include "util/log.h"

#include <algorithm>

namespace lumenaudio {

using Microsoft::WRL::ComPtr;

// Told by Windows (on a thread of its own) about endpoint changes. It holds
// no reference to the system: detach() (on the COM thread, after the
// watcher was unregistered) cuts the link, under its own lock.
// COM interfaces have no virtual destructor: Release() deletes the final
// class itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class WasapiSoundSystem::DeviceWatcher final : public IMMNotificationClient {
public:
    explicit DeviceWatcher(WasapiSoundSystem *system) : system_(system) {}

    // Takes the lock that the callback holds while it uses system_, so this waits for a
    // notification in progress, and a later one finds null. After it returns the system can be
    // destroyed, even if a reference to the watcher is still held elsewhere.
    void detach() {
        std::lock_guard<std::mutex> lock(mutex_);
        system_ = nullptr;
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // One change fires once per role: eConsole is the one the engine
        // plays on.
        if (flow != eRender || role != eConsole)
            return S_OK;
        // Held across the call below, not just the test: otherwise the system could go away
        // between the two. The order of locks is this mutex first, then the system's watchMutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        if (system_ != nullptr)
            system_->onDefaultDeviceChanged();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        if (object == nullptr)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *object = static_cast<IMMNotificationClient *>(this);
            // The pointer handed out counts as a reference of the caller's, who ends it with
            // Release().
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be gone by the return. Testing the
        // decrement's own result lets just one thread see zero and delete.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at one for the creator, which is why connect() takes the new object with Attach() and
    // not by assignment, which would count a second reference.
    std::atomic<ULONG> references_{1};
    std::mutex mutex_;
    WasapiSoundSystem *system_; // guarded by mutex_
};
#pragma GCC diagnostic pop

std::shared_ptr<SoundSystem> connectSoundSystem() { return WasapiSoundSystem::connect(); }

std::shared_ptr<WasapiSoundSystem> WasapiSoundSystem::connect() {
    std::shared_ptr<WasapiSoundSystem> system(new WasapiSoundSystem());
    if (!system->com_.running()) {
        logDebug("WASAPI: COM is not available");
        return nullptr;
    }
    bool usable = false;
    // The task writes usable and system through references to this function's locals, so the call
    // has to wait for its end.
    system->com_.runAndWait([&] {
        HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                          IID_PPV_ARGS(&system->enumerator_));
        if (FAILED(result)) {
            logDebug("WASAPI: no device enumerator (0x%08lx)", static_cast<unsigned long>(result));
            return;
        }
        // The endpoint is fetched only to learn whether one exists; it is dropped at the end of
        // the task, and an output asks again when it opens.
        ComPtr<IMMDevice> device;
        result = system->enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device);
        if (FAILED(result)) {
            logDebug("WASAPI: no render device (0x%08lx)", static_cast<unsigned long>(result));
            return;
        }
        // Set before the watcher is registered: if registration fails, sound still works and only
        // the reports of device changes are lost.
        usable = true;
        ComPtr<DeviceWatcher> watcher;
        // The watcher gets a plain pointer, since a shared one would keep the system alive through
        // its own member and the destructor would never run.
        watcher.Attach(new DeviceWatcher(system.get()));
        result = system->enumerator_->RegisterEndpointNotificationCallback(watcher.Get());
        if (SUCCEEDED(result))
            system->watcher_ = std::move(watcher);
        else
            logDebug("WASAPI: device changes are not reported (0x%08lx)", static_cast<unsigned long>(result));
    });
    return usable ? system : nullptr;
}

WasapiSoundSystem::~WasapiSoundSystem() {
    // Unregistering comes first so that no new notifications are asked for, then detach() cuts the
    // link, and only then are the references let go. The enumerator goes last because
    // unregistering needs it.
    com_.runAndWait([this] {
        if (watcher_) {
            enumerator_->UnregisterEndpointNotificationCallback(watcher_.Get());
            watcher_->detach();
        }
        watcher_.Reset();
        enumerator_.Reset();
    });
}

ComPtr<IAudioClient> WasapiSoundSystem::activateDefaultDevice() {
    ComPtr<IMMDevice> device;
    // Asks for the default endpoint on each call, so a reopening after a change gets the new
    // device. Without an enumerator, E_FAIL leads into the same failure path.
    HRESULT result = enumerator_ ? enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device) : E_FAIL;
    if (FAILED(result)) {
        logDebug("WASAPI: no default render device (0x%08lx)", static_cast<unsigned long>(result));
        return nullptr;
    }
    ComPtr<IAudioClient> client;
    result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void **>(client.GetAddressOf()));
    if (FAILED(result)) {
        logDebug("WASAPI: the device did not activate (0x%08lx)", static_cast<unsigned long>(result));
        return nullptr;
    }
    return client;
}

void WasapiSoundSystem::watch(HANDLE wake) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    watched_.push_back(wake);
}

void WasapiSoundSystem::unwatch(HANDLE wake) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    // Removes each entry equal to wake, and does nothing if there is none. As the events are set
    // under the same lock, the handle is no longer touched through this list once unwatch() has
    // returned, and its owner can close it.
    watched_.erase(std::remove(watched_.begin(), watched_.end(), wake), watched_.end());
}

void WasapiSoundSystem::onDefaultDeviceChanged() {
    logDebug("WASAPI: the default output device changed");
    // Counted before the events are set, so an output woken by one already reads the new count.
    ++defaultDeviceChanges_;
    std::lock_guard<std::mutex> lock(watchMutex_);
    for (HANDLE wake : watched_)
        SetEvent(wake);
}

std::unique_ptr<AudioOutput> WasapiSoundSystem::openOutput(int rate, float volume) {
    // shared_from_this() needs a system owned by a shared_ptr; the private constructor and
    // connect() see to that.
    std::unique_ptr<AudioOutput> first = WasapiOutput::open(shared_from_this(), rate, volume);
    if (!first)
        return nullptr;
    // The reopening function holds the system weakly, so it does not keep it alive by itself; once
    // the system is gone it returns nullptr. The rate stays that of the first opening, while the
    // volume is passed in anew each time.
    std::weak_ptr<WasapiSoundSystem> weak = weak_from_this();
    auto reopen = [weak, rate](float volumeNow) -> std::unique_ptr<AudioOutput> {
        const std::shared_ptr<WasapiSoundSystem> system = weak.lock();
        if (!system)
            return nullptr;
        return WasapiOutput::open(system, rate, volumeNow);
    };
    return std::make_unique<ReattachingOutput>(std::move(first), std::move(reopen), rate, volume);
}

} // namespace lumenaudio
