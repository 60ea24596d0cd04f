// The MP3 back-end on whole byte streams: real encoded tones (made once with
// ffmpeg, in data/), the silent frames of mp3_frames.h, and the same with
// junk in front, damage in the middle, a cut end, or nothing MPEG at all.
// Every one ends: opened and decoded to the end, or refused as no audio.
#include "buffer/ring_buffer.h"
#include "decode_whole.h"
#include "decoder/mpg123_backend.h"
#include "decoder/ring_audio_bytes.h"
#include "mp3_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lumenaudio {
namespace {

using test::kOutputRate;

std::vector<std::uint8_t> fixture(const std::string &name) {
    std::ifstream in(std::string(LUMENAUDIO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> concat(std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<std::uint8_t> text(std::size_t size) {
    const std::string line = "<html><body>Not audio at all.</body></html>\n";
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size)
        bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.resize(size);
    return bytes;
}

// An ID3v2.4 tag with one empty title frame.
std::vector<std::uint8_t> id3Tag() {
    return {'I', 'D', '3', 4,   0, 0, 0, 0,  0, 21, // header: 21 bytes follow
            'T', 'I', 'T', '2', 0, 0, 0, 11, 0, 0,  3, 'R', 'i', 'g', ' ', 'T', 'o', 'n', 'e', 0, 0};
}

enum class TagFill { Padding, Picture };

constexpr std::size_t kKiB = 1024;

// An ID3v2 tag of totalBytes in all with a title frame and then zero
// padding (version 4, with a footer) or a cover picture (version 3) of
// random bytes with MPEG frame headers strewn in at a frame's distance.
// declaredBytes, when given, is the size its header claims instead.
std::vector<std::uint8_t> bigId3Tag(std::size_t totalBytes, TagFill fill, std::size_t declaredBytes = 0) {
    const bool footer = fill == TagFill::Padding;
    const std::size_t size = (declaredBytes != 0 ? declaredBytes : totalBytes) - (footer ? 20 : 10);
    std::vector<std::uint8_t> header = {'I', 'D',
                                        '3', static_cast<std::uint8_t>(footer ? 4 : 3),
                                        0,   static_cast<std::uint8_t>(footer ? 0x10 : 0)};
    for (int shift = 21; shift >= 0; shift -= 7)
        header.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    std::vector<std::uint8_t> tag =
        concat({header, {'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 3, 'T', 'o', 'n', 'e'}});
    const std::size_t bodyEnd = totalBytes - (footer ? 10 : 0);
    if (fill == TagFill::Picture) {
        // Version 3 frame sizes are plain 32-bit numbers. Latin-1, the
        // type, front cover, no description, then the picture.
        const std::size_t frameBytes = bodyEnd - tag.size() - 10;
        const std::vector<std::uint8_t> frameHead = {'A',
                                                     'P',
                                                     'I',
                                                     'C',
                                                     static_cast<std::uint8_t>(frameBytes >> 24),
                                                     static_cast<std::uint8_t>(frameBytes >> 16),
                                                     static_cast<std::uint8_t>(frameBytes >> 8),
                                                     static_cast<std::uint8_t>(frameBytes),
                                                     0,
                                                     0};
        const std::string fields("\0image/jpeg\0\x03\0", 14);
        tag = concat({tag, frameHead, std::vector<std::uint8_t>(fields.begin(), fields.end())});
        std::mt19937 random(7);
        const std::uint8_t frameHeader[] = {0xFF, 0xFB, 0x90, 0x64}; // 128 kbit/s, 44.1 kHz: 417 bytes
        while (tag.size() < bodyEnd) {
            const std::size_t i = tag.size() % 417;
            tag.push_back(i < 4 ? frameHeader[i] : static_cast<std::uint8_t>(random()));
        }
    }
    tag.resize(bodyEnd, 0);
    if (footer)
        tag = concat({tag, {'3', 'D', 'I'}, std::vector<std::uint8_t>(header.begin() + 3, header.end())});
    return tag;
}

using test::Decoded;

Decoded decodeAll(const std::vector<std::uint8_t> &bytes) {
    return test::decodeWhole(bytes, "audio/mpeg", kOutputRate, [](const BackendSetup &setup) {
        return std::make_unique<Mpg123Backend>(setup);
    });
}

// Frequency of one channel, from its rising zero crossings.
double frequencyOf(const std::vector<float> &stereo, int channel) {
    int crossings = 0;
    for (std::size_t i = 2 + channel; i < stereo.size(); i += 2)
        if (stereo[i - 2] < 0.0f && stereo[i] >= 0.0f)
            ++crossings;
    return crossings * static_cast<double>(kOutputRate) / (stereo.size() / 2.0);
}

float peakOf(const std::vector<float> &samples) {
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

struct Case {
    const char *name;
    std::vector<std::uint8_t> bytes;
    std::optional<DecodeFailure> failure; // nullopt: opens and decodes
    // Audio expected when it opens: what was encoded, plus the encoder's
    // delay and last frame's padding (no gapless header in these files).
    double minSeconds;
    double maxSeconds;
    double leftHz; // 0: not checked
    double rightHz;
};

std::ostream &operator<<(std::ostream &out, const Case &c) { return out << c.name; }

std::vector<Case> cases() {
    const auto stereo = fixture("tone_1k_2k_44100_stereo.mp3");
    const auto half = std::vector<std::uint8_t>(stereo.begin(), stereo.begin() + stereo.size() / 2);
    const auto rest = std::vector<std::uint8_t>(stereo.begin() + stereo.size() / 2 + 500, stereo.end());
    constexpr double kFrame = test::kMp3FrameSeconds;
    const auto bigTag = bigId3Tag(300 * kKiB, TagFill::Picture);
    return {
        // Good
        {"stereo_44100", stereo, std::nullopt, 0.5, 0.58, 1000, 2000},
        {"mono_22050_resampled", fixture("tone_1k_22050_mono.mp3"), std::nullopt, 0.5, 0.58, 1000, 1000},
        {"layer2_48000_resampled", fixture("tone_1k_48000_stereo.mp2"), std::nullopt, 0.5, 0.58, 1000, 1000},
        {"silent_frames", test::silentMp3(40), std::nullopt, 40 * kFrame, 40 * kFrame, 0, 0},
        // Odd
        {"id3_tag_first", concat({id3Tag(), stereo}), std::nullopt, 0.5, 0.58, 1000, 2000},
        // Tags with cover art or padding, up to megabytes, are read past.
        {"id3_tag_255k_padding", concat({bigId3Tag(255 * kKiB, TagFill::Padding), stereo}), std::nullopt, 0.5,
         0.58, 1000, 2000},
        {"id3_tag_300k_picture", concat({bigTag, stereo}), std::nullopt, 0.5, 0.58, 1000, 2000},
        {"id3_tag_2m_picture", concat({bigId3Tag(2048 * kKiB, TagFill::Picture), stereo}), std::nullopt, 0.5,
         0.58, 1000, 2000},
        {"id3_tags_two_in_a_row", concat({bigTag, bigId3Tag(40 * kKiB, TagFill::Padding), stereo}),
         std::nullopt, 0.5, 0.58, 1000, 2000},
        {"text_first", concat({text(3000), stereo}), std::nullopt, 0.5, 0.58, 1000, 2000},
        {"hole_in_the_middle", concat({half, rest}), std::nullopt, 0.45, 0.56, 0, 0},
        {"junk_in_the_middle", concat({half, text(5000), rest}), std::nullopt, 0.45, 0.56, 0, 0},
        {"cut_mid_frame", std::vector<std::uint8_t>(stereo.begin(), stereo.end() - 200), std::nullopt, 0.48,
         0.58, 0, 0},
        // Bad
        {"empty", {}, DecodeFailure::NotAudio, 0, 0, 0, 0},
        {"text_only", text(300 * 1024), DecodeFailure::NotAudio, 0, 0, 0, 0},
        {"all_ones", std::vector<std::uint8_t>(64 * 1024, 0xFF), DecodeFailure::NotAudio, 0, 0, 0, 0},
        {"ogg_page", concat({{'O', 'g', 'g', 'S', 0, 2}, text(8000)}), DecodeFailure::NotAudio, 0, 0, 0, 0},
        {"id3_tag_over_the_bound",
         concat({bigId3Tag(300 * kKiB, TagFill::Picture, Mpg123Backend::kMaxTagBytes + 1), stereo}),
         DecodeFailure::NotAudio, 0, 0, 0, 0},
        {"id3_tag_then_text", concat({bigTag, text(300 * kKiB)}), DecodeFailure::NotAudio, 0, 0, 0, 0},
        {"id3_tag_then_nothing", bigId3Tag(300 * kKiB, TagFill::Padding), DecodeFailure::NotAudio, 0, 0, 0,
         0},
        {"id3_tag_cut_short", std::vector<std::uint8_t>(bigTag.begin(), bigTag.begin() + 100 * kKiB),
         DecodeFailure::NotAudio, 0, 0, 0, 0},
    };
}

class Mpg123BackendTest : public ::testing::TestWithParam<Case> {};

TEST_P(Mpg123BackendTest, DecodesOrRefuses) {
    const Case &c = GetParam();
    const Decoded decoded = decodeAll(c.bytes);
    ASSERT_EQ(decoded.failure, c.failure);
    if (c.failure)
        return;
    EXPECT_GT(decoded.format.channels, 0);
    ASSERT_EQ(decoded.samples.size() % 2, 0u) << "stereo frames only";
    const double seconds = decoded.samples.size() / 2.0 / kOutputRate;
    EXPECT_GE(seconds, c.minSeconds - 0.001) << "decoded audio at the output rate";
    EXPECT_LE(seconds, c.maxSeconds + 0.001) << "decoded audio at the output rate";
    EXPECT_LE(peakOf(decoded.samples), 1.01f) << "float samples within full scale";
    if (c.leftHz > 0) {
        const std::vector<float> steady(decoded.samples.begin() + 4096, decoded.samples.end() - 4096);
        EXPECT_NEAR(frequencyOf(steady, 0), c.leftHz, c.leftHz * 0.03);
        EXPECT_NEAR(frequencyOf(steady, 1), c.rightHz, c.rightHz * 0.03);
        EXPECT_GT(peakOf(steady), 0.05f) << "the tone is there";
    }
    for (std::size_t i = 1; i < decoded.positions.size(); ++i)
        ASSERT_GT(decoded.positions[i], decoded.positions[i - 1]) << "byte positions move on, piece " << i;
    EXPECT_LT(decoded.positions.back(), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Inputs, Mpg123BackendTest, ::testing::ValuesIn(cases()),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(Mpg123Backend, ReportsTheFramesFormatAndBitrate) {
    const Decoded silent = decodeAll(test::silentMp3(10));
    ASSERT_FALSE(silent.failure);
    EXPECT_EQ(silent.format.codec, "mp3");
    EXPECT_EQ(silent.format.sampleRate, 44100);
    EXPECT_EQ(silent.format.channels, 1);
    EXPECT_EQ(silent.format.bitRate, 256000);
    EXPECT_EQ(peakOf(silent.samples), 0.0f);

    const Decoded layer2 = decodeAll(fixture("tone_1k_48000_stereo.mp2"));
    ASSERT_FALSE(layer2.failure);
    EXPECT_EQ(layer2.format.codec, "mp2");
    EXPECT_EQ(layer2.format.sampleRate, 48000);
    EXPECT_EQ(layer2.format.bitRate, 128000);
}

// Each piece carries the byte position of the frame it was decoded from,
// counted from the first byte (junk and tags in front included): ICY
// changes are placed by it.
TEST(Mpg123Backend, PiecesCarryTheirFramesBytePositions) {
    for (const auto &front : {text(1000), bigId3Tag(300 * kKiB, TagFill::Picture)}) {
        const Decoded decoded = decodeAll(concat({front, test::silentMp3(20)}));
        ASSERT_FALSE(decoded.failure);
        ASSERT_EQ(decoded.positions.size(), 20u);
        for (std::size_t i = 0; i < decoded.positions.size(); ++i)
            EXPECT_EQ(decoded.positions[i], front.size() + i * test::kMp3FrameBytes) << "frame " << i;
    }
}

// A stop ends a search for the first frame that waits for bytes (or keeps
// it from starting).
TEST(Mpg123Backend, StopEndsAnOpenThatWaitsForBytes) {
    RingBuffer ring(64 * 1024);
    RingAudioBytes audio(ring);
    std::atomic<bool> stop{false};
    Mpg123Backend backend(BackendSetup{audio, stop, kOutputRate});
    const auto junk = text(2000); // no frame: the search waits for more
    ring.write(junk.data(), junk.size());
    std::thread stopper([&] {
        stop = true;
        ring.abort();
    });
    EXPECT_EQ(backend.open("audio/mpeg"), DecodeFailure::Stopped);
    stopper.join();
}

} // namespace
} // namespace lumenaudio
