// Silent MPEG-1 layer III frames (256 kbit/s, 44.1 kHz, mono) for tests
// that need a stream the decoder accepts without shipping audio files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumenaudio::test {

constexpr std::size_t kMp3FrameBytes = 835;
constexpr double kMp3FrameSeconds = 1152.0 / 44100.0;

inline std::vector<std::uint8_t> silentMp3(std::size_t frames) {
    std::vector<std::uint8_t> bytes(frames * kMp3FrameBytes, 0);
    for (std::size_t i = 0; i < frames; ++i) {
        std::uint8_t *frame = bytes.data() + i * kMp3FrameBytes;
        frame[0] = 0xFF;
        frame[1] = 0xFB; // MPEG-1 layer III, no CRC
        frame[2] = 0xD0; // 256 kbit/s, 44.1 kHz, no padding
        frame[3] = 0xC4; // mono
    }
    return bytes;
}

} // namespace lumenaudio::test
