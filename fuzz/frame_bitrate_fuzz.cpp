// The MP3 and ADTS frame-header bitrate scanners on the first bytes of a
// download. Whatever they read, a bitrate they report is one a stream can
// have, and reading never leaves the bytes given.
#include "decoder/frame_bitrate.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kMaxMpegKbps = 448;  // MPEG-1 layer I at its highest
constexpr int kMaxAdtsKbps = 6144; // the ADTS limit for 8 channels at 96 kHz

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // An exact-size copy, so that AddressSanitizer sees a read past the end.
    const std::vector<std::uint8_t> bytes(data, data + std::min(size, lumenaudio::kBitrateSniffBytes));
    if (const auto kbps = lumenaudio::mpegAudioBitrateKbps(bytes.data(), bytes.size()))
        FUZZ_CHECK(*kbps >= 8 && *kbps <= kMaxMpegKbps);
    if (const auto kbps = lumenaudio::adtsBitrateKbps(bytes.data(), bytes.size()))
        FUZZ_CHECK(*kbps > 0 && *kbps <= kMaxAdtsKbps);
    return 0;
}
