/*
 * Finds MPEG audio and ADTS frames in raw bytes and works out their bitrate. Two parsers each read
 * one header and return nothing when a field is out of range or too few bytes are left. The
 * searches try them at each offset and accept a frame only if a matching header follows where its
 * length ends. An MPEG bitrate is read from the header, while an ADTS bitrate is averaged over a
 * run of frames.
 */
#include "decoder/frame_bitrate.h"

namespace lumenaudio {
namespace {

struct MpegFrame {
    int version; // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    int layer;   // 1, 2 or 3
    int sampleRate;
    int bitrateKbps;
    std::size_t length;
};

// Columns are the header's bitrate index. mpegFrameAt() rejects index 0, so the zeros are never
// used, and index 15, which would lie past the row.
constexpr int kMpegBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2/2.5 layer II, III
};
// Rows are the header's two version bits. Row 1 is reserved; its zeros would be divisors, so
// mpegFrameAt() rejects that version before the lookup.
constexpr int kMpegRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
constexpr int kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kAdtsSamplesPerFrame = 1024;
constexpr std::size_t kAdtsHeaderBytes = 7;
constexpr std::size_t kMpegHeaderBytes = 4;

std::optional<MpegFrame> mpegFrameAt(const std::uint8_t *p, std::size_t left) {
    if (left < kMpegHeaderBytes || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    MpegFrame frame{};
    frame.version = version;
    frame.layer = 4 - layerBits;
    frame.sampleRate = kMpegRates[version][rateIndex];
    const int table = version == 3 ? frame.layer - 1 : (frame.layer == 1 ? 3 : 4);
    frame.bitrateKbps = kMpegBitrates[table][bitrateIndex];
    const int bps = frame.bitrateKbps * 1000;
    if (frame.layer == 1)
        frame.length = static_cast<std::size_t>((12 * bps / frame.sampleRate + padding) * 4);
    else if (frame.layer == 3 && version != 3)
        frame.length = static_cast<std::size_t>(72 * bps / frame.sampleRate + padding);
    else
        frame.length = static_cast<std::size_t>(144 * bps / frame.sampleRate + padding);
    return frame;
}

std::optional<std::size_t> adtsFrameAt(const std::uint8_t *p, std::size_t left, int &sampleRate) {
    // The mask checks the twelve sync bits and the two layer bits, which must be zero, and ignores
    // the MPEG version and CRC bits.
    if (left < kAdtsHeaderBytes || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return std::nullopt;
    const int rateIndex = (p[2] >> 2) & 0xF;
    if (rateIndex >= 13)
        return std::nullopt;
    // The 13-bit length is spread over three bytes: low bits 0 in p[3], 0x2E in p[4] and 0x60 in
    // p[5] give 0 + 368 + 3 = 371 bytes, header included.
    const std::size_t length =
        (static_cast<std::size_t>(p[3] & 3) << 11) | (static_cast<std::size_t>(p[4]) << 3) | (p[5] >> 5);
    if (length < kAdtsHeaderBytes)
        return std::nullopt;
    sampleRate = kAdtsRates[rateIndex];
    return length;
}

} // namespace

std::optional<std::size_t> firstMpegAudioFrame(const std::uint8_t *bytes, std::size_t size) {
    for (std::size_t at = 0; at + kMpegHeaderBytes <= size; ++at) {
        const auto frame = mpegFrameAt(bytes + at, size - at);
        // The whole next header must fit too: a 417-byte frame at offset 0 needs 421 bytes.
        if (!frame || at + frame->length + kMpegHeaderBytes > size)
            continue;
        const auto next = mpegFrameAt(bytes + at + frame->length, size - at - frame->length);
        // The bitrate is not compared, since it may change from frame to frame in a variable-rate
        // stream.
        if (next && next->version == frame->version && next->layer == frame->layer &&
            next->sampleRate == frame->sampleRate)
            return at;
    }
    return std::nullopt;
}

std::optional<int> mpegAudioBitrateKbps(const std::uint8_t *bytes, std::size_t size) {
    const std::optional<std::size_t> at = firstMpegAudioFrame(bytes, size);
    if (!at)
        return std::nullopt;
    // The offset came from a header that parsed, so this second parse of the same bytes has a
    // value.
    return mpegFrameAt(bytes + *at, size - *at)->bitrateKbps;
}

std::optional<std::size_t> firstAdtsFrame(const std::uint8_t *bytes, std::size_t size) {
    for (std::size_t at = 0; at + kAdtsHeaderBytes <= size; ++at) {
        int rate = 0;
        const auto length = adtsFrameAt(bytes + at, size - at, rate);
        // A frame no longer than its header carries no audio: a false sync.
        if (!length || *length <= kAdtsHeaderBytes || at + *length > size)
            continue;
        int nextRate = 0;
        const std::uint8_t *next = bytes + at + *length;
        // The masks below leave out the private bit in byte 2 and, in byte 3, the bits that may
        // vary, among them the top of the length.
        const auto nextLength = adtsFrameAt(next, size - at - *length, nextRate);
        // Profile, rate and channels stay the same from frame to frame.
        if (nextLength && *nextLength > kAdtsHeaderBytes && nextRate == rate &&
            (next[2] & 0xFD) == (bytes[at + 2] & 0xFD) && (next[3] & 0xC0) == (bytes[at + 3] & 0xC0))
            return at;
    }
    return std::nullopt;
}

// The mean follows from 1024 samples per frame: ten frames of 3710 bytes together at 44100 Hz give
// 3710 * 8 * 44100 / 10240 / 1000 = 127 kbit/s. The product can exceed 32 bits, hence long long.
std::optional<int> adtsBitrateKbps(const std::uint8_t *bytes, std::size_t size) {
    for (std::size_t at = 0; at + kAdtsHeaderBytes <= size; ++at) {
        int rate = 0;
        const auto first = adtsFrameAt(bytes + at, size - at, rate);
        if (!first)
            continue;
        std::size_t total = 0;
        int frames = 0;
        std::size_t pos = at;
        int nextRate = 0;
        // Counts again from the first frame. A frame cut off by the end of the bytes is left out,
        // and each step moves at least seven bytes, so the loop ends.
        while (const auto length = adtsFrameAt(bytes + pos, size - pos, nextRate)) {
            if (nextRate != rate || pos + *length > size)
                break;
            total += *length;
            ++frames;
            pos += *length;
        }
        // One frame alone may be a chance match, so the search goes on from the next byte.
        if (frames < 2)
            continue;
        // Frames too short to carry audio (a false sync in other bytes) make
        // a mean below 1 kbit/s: no bitrate to size a buffer from.
        const int kbps = static_cast<int>(static_cast<long long>(total) * 8 * rate /
                                          (kAdtsSamplesPerFrame * frames) / 1000);
        if (kbps > 0)
            return kbps;
    }
    return std::nullopt;
}

} // namespace lumenaudio
