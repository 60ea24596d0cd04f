/*
 * Keeps the engine-wide options behind one mutex, so that any thread may set or read them. set()
 * and get() translate between option numbers and typed fields, setPointer() handles the proxy
 * text, and network() hands an opening stream a copy of what it needs. config() creates the store
 * on first use.
 */
#include "core/config_store.h"

#include "bass.h"

#include <algorithm>
#include <cstring>

namespace lumenaudio {

bool ConfigStore::set(std::uint32_t option, std::uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (option) {
    case BASS_CONFIG_NET_TIMEOUT:
        netTimeoutMs_ = value;
        return true;
    case BASS_CONFIG_NET_PLAYLIST:
        netPlaylist_ = value != 0;
        return true;
    case BASS_CONFIG_NET_PREBUF:
        // A percentage, so larger values are capped and still count as success: 250 is stored, and
        // read back, as 100.
        netPrebuf_ = std::min<std::uint32_t>(value, 100);
        return true;
    case BASS_CONFIG_FLOATDSP:
        floatDsp_ = value != 0;
        return true;
    case BASS_CONFIG_UPDATEPERIOD:
        updatePeriodMs_ = value;
        return true;
    default:
        return false;
    }
}

bool ConfigStore::get(std::uint32_t option, std::uint32_t &value) const {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (option) {
    case BASS_CONFIG_NET_TIMEOUT:
        value = netTimeoutMs_;
        return true;
    case BASS_CONFIG_NET_PLAYLIST:
        value = netPlaylist_ ? 1 : 0;
        return true;
    case BASS_CONFIG_NET_PREBUF:
        value = netPrebuf_;
        return true;
    case BASS_CONFIG_FLOATDSP:
        value = floatDsp_ ? 1 : 0;
        return true;
    case BASS_CONFIG_UPDATEPERIOD:
        value = updatePeriodMs_;
        return true;
    default:
        return false;
    }
}

bool ConfigStore::setPointer(std::uint32_t option, const void *value) {
    if (option != BASS_CONFIG_NET_PROXY)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (value == nullptr) {
        proxy_.reset();
    } else {
        const char *text = static_cast<const char *>(value);
        // The text is copied, so the caller's string need not outlive the call; anything beyond
        // 1024 bytes is cut off without an error.
        proxy_ = std::string(text, strnlen(text, kMaxProxyLength));
    }
    return true;
}

NetworkOptions ConfigStore::network() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // All four fields are copied under one lock, and later changes do not reach a stream that
    // already has its copy.
    return NetworkOptions{netTimeoutMs_, netPlaylist_, netPrebuf_, proxy_};
}

ConfigStore &config() {
    static ConfigStore store;
    return store;
}

} // namespace lumenaudio
