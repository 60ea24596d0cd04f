/*
 * Checks the bitrate reading of raw MP3 and ADTS bytes, and the choice of a demuxer from a body's
 * first bytes and its media type. The helpers build frames of a valid header followed by zeros,
 * and append joins them into a stream that may begin with junk. The bitrate tests pin down that a
 * lone frame gives no result, while frames that follow each other at the distance their headers
 * state do.
 */
#include "decoder/demuxer_choice.h"
#include "decoder/frame_bitrate.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumenaudio {
namespace {

// MPEG-1 layer III frames at 44.1 kHz: header FF FB, then bitrate index and
// padding; a 256 kbit/s frame without padding is 835 bytes long.
std::vector<std::uint8_t> mp3Frame(int bitrateIndex, std::size_t length) {
    std::vector<std::uint8_t> frame(length, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    // The low four bits stay 0, meaning 44.1 kHz and no padding: index 13 gives 0xD0. The length
    // must fit the index, or the next header is not where this one says.
    frame[2] = static_cast<std::uint8_t>(bitrateIndex << 4);
    frame[3] = 0xC4;
    return frame;
}

std::vector<std::uint8_t> adtsFrame(std::size_t length, int rateIndex) {
    std::vector<std::uint8_t> frame(length, 0);
    frame[0] = 0xFF;
    frame[1] = 0xF1;
    frame[2] = static_cast<std::uint8_t>((1 << 6) | (rateIndex << 2));
    // The 13-bit frame length, header included, is spread over three bytes as 2 + 8 + 3 bits. For
    // 372 these are 0, 46 and 4, so byte 5 becomes 0x9F.
    frame[3] = static_cast<std::uint8_t>((2 << 6) | ((length >> 11) & 3));
    frame[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
    frame[5] = static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F);
    frame[6] = 0xFC;
    return frame;
}

void append(std::vector<std::uint8_t> &to, const std::vector<std::uint8_t> &bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

TEST(FrameBitrate, Mp3JoinedMidFrameFindsTheFirstRealFrame) {
    // The false header at offset 1 reads as 128 kbit/s, a frame of 417 bytes. Offset 418 lies
    // among the zeros of the first real frame, so no second header confirms it.
    std::vector<std::uint8_t> body = {0x12, 0xFF, 0xFB, 0x90, 0x00, 0x33}; // tail of a frame, false sync
    append(body, mp3Frame(13, 835));
    append(body, mp3Frame(13, 835));
    EXPECT_EQ(mpegAudioBitrateKbps(body.data(), body.size()), 256);
}

TEST(FrameBitrate, Mp3NeedsTwoFramesInARow) {
    const auto frame = mp3Frame(9, 417); // 128 kbit/s
    EXPECT_EQ(mpegAudioBitrateKbps(frame.data(), frame.size()), std::nullopt);
    std::vector<std::uint8_t> garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0xFF : i * 37);
    EXPECT_EQ(mpegAudioBitrateKbps(garbage.data(), garbage.size()), std::nullopt);
}

TEST(FrameBitrate, AdtsAveragesFrameLengths) {
    std::vector<std::uint8_t> body = {0x00, 0x01};
    // 44.1 kHz (index 4); 1024 samples per frame; 372 bytes -> 128.2 kbit/s
    for (int i = 0; i < 4; ++i)
        append(body, adtsFrame(372, 4));
    EXPECT_EQ(adtsBitrateKbps(body.data(), body.size()), 128);
    const auto one = adtsFrame(372, 4);
    EXPECT_EQ(adtsBitrateKbps(one.data(), one.size()), std::nullopt);
}

TEST(FrameBitrate, AdtsFramesWithoutRoomForAudioGiveNoBitrate) {
    // Header-only frames at 12 kHz (index 9) average 0.66 kbit/s: a false
    // sync, not audio; the real frames after them count.
    std::vector<std::uint8_t> body;
    for (int i = 0; i < 3; ++i)
        append(body, adtsFrame(7, 9));
    EXPECT_EQ(adtsBitrateKbps(body.data(), body.size()), std::nullopt);
    for (int i = 0; i < 4; ++i)
        append(body, adtsFrame(372, 4));
    EXPECT_EQ(adtsBitrateKbps(body.data(), body.size()), 128);
}

TEST(DemuxerChoice, SignatureFirstThenMediaType) {
    const std::uint8_t ogg[] = {'O', 'g', 'g', 'S'};
    const std::uint8_t flac[] = {'f', 'L', 'a', 'C'};
    const std::uint8_t id3[] = {'I', 'D', '3', 4};
    // An MPEG audio header, but not a signature here: the media type decides, and without a
    // fitting one the choice is empty.
    const std::uint8_t other[] = {0xFF, 0xFB, 0x90, 0x00};
    struct Case {
        const char *contentType;
        const std::uint8_t *bytes;
        const char *demuxer;
    } cases[] = {
        {"audio/mpeg", ogg, "ogg"},     {"text/html", flac, "flac"},  {"", id3, "mp3"},
        {"audio/mpeg", other, "mp3"},   {"audio/aacp", other, "aac"}, {"audio/aac", other, "aac"},
        {"application/ogg", other, ""}, {"text/html", other, ""},     {"", other, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chooseDemuxer(c.contentType, c.bytes, kSignatureBytes), c.demuxer) << c.contentType;
}

} // namespace
} // namespace lumenaudio
