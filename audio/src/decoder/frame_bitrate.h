// The bitrate of an MP3 or AAC (ADTS) stream, read from its frame headers in
// the first downloaded bytes. FFmpeg only fills it in after reading far more
// of the stream, and the download buffer is sized from it before that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumenaudio {

// How many bytes the sniffers want to look at.
constexpr std::size_t kBitrateSniffBytes = 4096;

// Where the first MPEG audio frame starts that is followed by another valid
// frame of the same version, layer and sample rate where its length says:
// two such headers in a row are MPEG audio, not a chance pattern in other
// bytes. nullopt if there is none.
std::optional<std::size_t> firstMpegAudioFrame(const std::uint8_t *bytes, std::size_t size);

// Where the first ADTS frame starts that is followed, where its length says,
// by another of the same profile, rate and channels; nullopt if there is none.
std::optional<std::size_t> firstAdtsFrame(const std::uint8_t *bytes, std::size_t size);

// kbit/s of the first MPEG audio frame that is followed by another valid
// frame where its length says; nullopt if there is none.
std::optional<int> mpegAudioBitrateKbps(const std::uint8_t *bytes, std::size_t size);

// Mean kbit/s of the consecutive ADTS frames found from the first one that is
// followed by another; nullopt if there are none.
std::optional<int> adtsBitrateKbps(const std::uint8_t *bytes, std::size_t size);

} // namespace lumenaudio
