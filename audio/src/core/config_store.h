// Engine options set through BASS_SetConfig / BASS_SetConfigPtr. They live
// for the whole process, independent of BASS_Init/BASS_Free.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace lumenaudio {

struct NetworkOptions {
    std::uint32_t timeoutMs;
    bool followPlaylists;
    std::uint32_t prebufPercent;
    std::optional<std::string> proxy; // "host:port"; none = direct connection
};

class ConfigStore {
public:
    static constexpr std::uint32_t kDefaultNetTimeoutMs = 5000;
    static constexpr std::uint32_t kDefaultPrebufPercent = 75;
    static constexpr std::uint32_t kDefaultUpdatePeriodMs = 100;
    static constexpr std::size_t kMaxProxyLength = 1024;

    // Returns false for an option the engine does not know.
    bool set(std::uint32_t option, std::uint32_t value);
    bool get(std::uint32_t option, std::uint32_t &value) const;
    // Only BASS_CONFIG_NET_PROXY takes a pointer (a C string or NULL).
    bool setPointer(std::uint32_t option, const void *value);

    NetworkOptions network() const;

private:
    mutable std::mutex mutex_;
    std::uint32_t netTimeoutMs_ = kDefaultNetTimeoutMs;
    bool netPlaylist_ = false;
    std::uint32_t netPrebuf_ = kDefaultPrebufPercent;
    std::optional<std::string> proxy_;
    // Accepted and read back, but not acted on: BASS_CONFIG_FLOATDSP (the
    // engine always decodes to float) and BASS_CONFIG_UPDATEPERIOD (the
    // output thread writes when the output asks for more, not on a timer).
    bool floatDsp_ = false;
    std::uint32_t updatePeriodMs_ = kDefaultUpdatePeriodMs;
};

ConfigStore &config();

} // namespace lumenaudio
