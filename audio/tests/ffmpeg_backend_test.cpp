// The FFmpeg back-end, as the engine gets it from its module, on whole byte
// streams of chained Ogg Opus: the capture of Liquidsoap's own encoder in
// data/ (each link ends with a zero-length packet, which FFmpeg's demuxer
// answers as invalid data), the same with a damaged page in the middle, and
// a good start followed by endless garbage. A damaged packet is skipped and
// decoding goes on at the next packet or link; only the end of the bytes, or
// damage that never stops, ends the stream.
#include "buffer/ring_buffer.h"
#include "decode_whole.h"
#include "decoder/ffmpeg_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <ostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lumenaudio {
namespace {

using test::kOutputRate;
constexpr const char *kCapture = "liquidsoap_three_links.opus";
// What the capture holds (liquidsoap_three_links.liq): a 40 ms link with no
// title, then three 3 s tones. Each link's header names a pre-skip of 80 ms
// (the encoder's delay), which the decoder drops: the untitled link gives no
// sound, each tone 2.92 s, the last one 2.88 s.
constexpr double kPreSkipSeconds = 0.08;
constexpr double kLinkToneSeconds = 3.0 - kPreSkipSeconds;
constexpr double kCaptureSeconds = 3 * kLinkToneSeconds - 0.04;
const std::vector<std::string> kTitles = {"Link One", "Link Two", "Link Three"};
const std::vector<double> kLinkToneHz = {440, 550, 660};

std::vector<std::uint8_t> fixture(const std::string &name) {
    std::ifstream in(std::string(LUMENAUDIO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Byte offsets of the Ogg pages in bytes, in order.
std::vector<std::size_t> oggPages(const std::vector<std::uint8_t> &bytes) {
    std::vector<std::size_t> pages;
    std::size_t at = 0;
    while (at + 27 <= bytes.size() && std::equal(bytes.begin() + at, bytes.begin() + at + 4, "OggS")) {
        pages.push_back(at);
        const std::size_t segments = bytes[at + 26];
        std::size_t size = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
            size += bytes[at + 27 + i];
        at += size;
    }
    return pages;
}

// The capture with a few bytes inside one audio page of "Link Two"
// overwritten: the page's checksum no longer matches.
std::vector<std::uint8_t> captureWithDamagedPage() {
    std::vector<std::uint8_t> bytes = fixture(kCapture);
    const std::vector<std::size_t> pages = oggPages(bytes);
    // A link's pages: head, comments, then audio. The third link ("Link
    // Two") starts at its third head; its second audio page lies well inside.
    std::size_t heads = 0;
    for (std::size_t i = 0; i + 3 < pages.size(); ++i) {
        const bool linkStarts = (bytes[pages[i] + 5] & 0x02) != 0;
        if (linkStarts && ++heads == 3) {
            const std::size_t page = pages[i + 3];
            const std::size_t body = page + 27 + bytes[page + 26];
            for (std::size_t b = 0; b < 8; ++b)
                bytes[body + 200 + b] ^= 0x5A;
            break;
        }
    }
    return bytes;
}

using test::Decoded;

std::unique_ptr<DecoderBackend> ffmpegBackend(const BackendSetup &setup) { return makeFfmpegBackend(setup); }

// Decodes what the ring holds until the back-end says the stream ended.
Decoded decodeRing(RingBuffer &ring, const std::atomic<bool> &stop) {
    Decoded decoded = test::decodeRing(ring, "application/ogg", kOutputRate, stop, ffmpegBackend);
    if (decoded.failure == DecodeFailure::NoDecoder)
        ADD_FAILURE() << "the FFmpeg module made no back-end";
    return decoded;
}

Decoded decodeAll(const std::vector<std::uint8_t> &bytes) {
    RingBuffer ring(bytes.size() + 1);
    ring.write(bytes.data(), bytes.size());
    ring.finish();
    const std::atomic<bool> stop{false};
    return decodeRing(ring, stop);
}

bool hasTitle(const std::string &comments, const std::string &title) {
    const std::string wanted = std::string("title=") + title + '\0';
    return comments.find(wanted) != std::string::npos;
}

// The longest run of near-silent stereo frames between the first and the
// last sound, in seconds: a 0.3 tone is never that quiet for more than a
// sample or two.
double longestGapSeconds(const std::vector<float> &stereo) {
    constexpr float kQuiet = 0.01f;
    const std::size_t frames = stereo.size() / 2;
    auto loud = [&](std::size_t f) {
        return std::fabs(stereo[2 * f]) >= kQuiet || std::fabs(stereo[2 * f + 1]) >= kQuiet;
    };
    std::size_t first = 0;
    while (first < frames && !loud(first))
        ++first;
    std::size_t longest = 0, run = 0, pendingRun = 0;
    for (std::size_t f = first; f < frames; ++f) {
        if (loud(f)) {
            longest = std::max(longest, pendingRun);
            run = pendingRun = 0;
        } else {
            pendingRun = ++run;
        }
    }
    return static_cast<double>(longest) / kOutputRate;
}

// Frequency of the left channel between two moments, from its rising zero
// crossings.
double frequencyBetween(const std::vector<float> &stereo, double fromS, double toS) {
    const std::size_t from = static_cast<std::size_t>(fromS * kOutputRate);
    const std::size_t to = std::min(static_cast<std::size_t>(toS * kOutputRate), stereo.size() / 2);
    int crossings = 0;
    for (std::size_t f = from + 1; f < to; ++f)
        if (stereo[2 * (f - 1)] < 0.0f && stereo[2 * f] >= 0.0f)
            ++crossings;
    return to > from ? crossings * static_cast<double>(kOutputRate) / static_cast<double>(to - from) : 0;
}

struct Case {
    const char *name;
    std::vector<std::uint8_t> bytes;
    double lostSeconds; // at most this much of the sound may be missing
};

std::ostream &operator<<(std::ostream &out, const Case &c) { return out << c.name; }

std::vector<Case> cases() {
    return {
        // Every link and all of its sound, one tone running into the next.
        {"liquidsoap_capture", fixture(kCapture), 0.0},
        // The damaged page's audio (a page holds 0.66 s) is lost; the rest of
        // its link and the links after it all play.
        {"damaged_page_mid_link", captureWithDamagedPage(), 0.7},
    };
}

class FfmpegBackendChainTest : public ::testing::TestWithParam<Case> {};

TEST_P(FfmpegBackendChainTest, PlaysEveryLinkToTheEnd) {
    const Case &c = GetParam();
    const Decoded decoded = decodeAll(c.bytes);
    ASSERT_FALSE(decoded.failure) << "did not open";
    ASSERT_TRUE(decoded.firstOggComments) << "Ogg without comments";
    EXPECT_FALSE(hasTitle(*decoded.firstOggComments, kTitles[0])) << "the first link has no title";

    constexpr double kError = 0.01;
    EXPECT_GE(decoded.seconds(), kCaptureSeconds - c.lostSeconds - kError) << "the stream ended early";
    EXPECT_LE(decoded.seconds(), kCaptureSeconds + kError);
    ASSERT_EQ(decoded.oggLinks.size(), kTitles.size()) << "link changes heard";
    for (std::size_t i = 0; i < kTitles.size(); ++i) {
        SCOPED_TRACE("link " + kTitles[i]);
        EXPECT_TRUE(hasTitle(decoded.oggLinks[i].comments, kTitles[i])) << "the link's own comments";
        EXPECT_TRUE(decoded.oggLinks[i].comments.find("artist=Liquidsoap Rig") != std::string::npos);
        // Where the link starts in the sound; a lost page moves the later
        // links earlier by what it held.
        const double startS = kLinkToneSeconds * static_cast<double>(i);
        EXPECT_LE(decoded.oggLinks[i].atSeconds, startS + kError);
        EXPECT_GE(decoded.oggLinks[i].atSeconds, startS - c.lostSeconds - kError);
        const double from = decoded.oggLinks[i].atSeconds + 0.1;
        const double to = i + 1 < decoded.oggLinks.size() ? decoded.oggLinks[i + 1].atSeconds - 0.1
                                                          : decoded.seconds() - 0.1;
        EXPECT_NEAR(frequencyBetween(decoded.samples, from, to), kLinkToneHz[i], kLinkToneHz[i] * 0.02)
            << "the link's tone";
    }
    // Lost audio is left out, not played as silence.
    EXPECT_LE(longestGapSeconds(decoded.samples), 0.002) << "silence inside the sound";
}

INSTANTIATE_TEST_SUITE_P(Inputs, FfmpegBackendChainTest, ::testing::ValuesIn(cases()),
                         [](const auto &test) { return std::string(test.param.name); });

// A live stream that turns to garbage after a good start and never gets
// better ends: what was good plays, and the back-end gives up after a bounded
// stretch of garbage instead of reading it for ever as silence.
TEST(FfmpegBackend, EndlessGarbageAfterAGoodStartEnds) {
    const std::vector<std::uint8_t> capture = fixture(kCapture);
    const std::vector<std::size_t> pages = oggPages(capture);
    ASSERT_GT(pages.size(), 12u);
    // The untitled link and the first audio pages of "Link One".
    const std::vector<std::uint8_t> good(capture.begin(), capture.begin() + pages[8]);

    constexpr std::size_t kMaxGarbageBytes = 16 * 1024 * 1024; // the writer's own bound
    RingBuffer ring(64 * 1024);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> garbageWritten{0};
    std::thread writer([&] {
        ring.write(good.data(), good.size());
        std::mt19937 random(7);
        std::vector<std::uint8_t> garbage(4096);
        while (garbageWritten < kMaxGarbageBytes) {
            for (std::uint8_t &b : garbage)
                b = static_cast<std::uint8_t>(random());
            if (ring.write(garbage.data(), garbage.size()) < garbage.size())
                return; // the reader ended
            garbageWritten += garbage.size();
        }
        ring.finish();
    });
    const Decoded decoded = decodeRing(ring, stop);
    const std::size_t garbageRead =
        static_cast<std::size_t>(ring.totalRead()) - std::min(ring.totalRead(), good.size());
    ring.abort();
    writer.join();

    ASSERT_FALSE(decoded.failure);
    EXPECT_LT(garbageWritten.load(), kMaxGarbageBytes) << "decoded garbage until the bytes ran out";
    EXPECT_LE(garbageRead, 1024u * 1024u) << "read that much garbage before giving up";
    EXPECT_GT(decoded.seconds(), 0.5) << "the good start played";
    ASSERT_EQ(decoded.oggLinks.size(), 1u);
    EXPECT_TRUE(hasTitle(decoded.oggLinks[0].comments, kTitles[0]));
}

} // namespace
} // namespace lumenaudio
