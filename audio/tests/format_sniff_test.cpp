// The format of a stream's first bytes, and the bytes kept while it is
// sought: MPEG audio and ADTS found mid-frame by two frame headers in a row,
// signatures at the start, an ID3 tag looked past, and bytes that are no
// audio (random, text) left unknown.
#include "buffer/ring_buffer.h"
#include "decoder/backend_input.h"
#include "decoder/demuxer_choice.h"
#include "decoder/format_sniff.h"
#include "decoder/backend_input.h"
#include "decoder/ring_audio_bytes.h"
#include "mp3_frames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lumenaudio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty result, not an error, so a caller has to check the
// size before trusting a loop over the bytes.
Bytes dataFile(const std::string &name) {
    std::ifstream in(std::string(LUMENAUDIO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// AAC-LC frames at 44.1 kHz stereo, each 372 bytes (128 kbit/s).
Bytes adtsStream(std::size_t frames) {
    // An AAC frame holds 1024 samples, so 128000 / 8 * 1024 / 44100 is about 371.5 bytes, rounded
    // up to 372. The length counts the 7 header bytes too.
    constexpr std::size_t kLength = 372;
    // The filler holds no 0xFF, so a sync pattern can start only at a real frame header.
    Bytes bytes(frames * kLength, 0x5A);
    for (std::size_t i = 0; i < frames; ++i) {
        std::uint8_t *f = bytes.data() + i * kLength;
        f[0] = 0xFF;
        // The low half of the sync word, then MPEG-4, layer 0 and no CRC, which makes the header 7
        // bytes long.
        f[1] = 0xF1;
        f[2] = static_cast<std::uint8_t>((1 << 6) | (4 << 2)); // LC, 44.1 kHz
        f[3] = static_cast<std::uint8_t>((2 << 6) | ((kLength >> 11) & 3));
        // The 13-bit frame length is spread over three bytes. For 372 the top two bits in f[3] are
        // 0, f[4] is 372 >> 3 = 0x2E, and the low three bits (4) go to the top of f[5], giving
        // 0x9F. A wrong length would put the next header where the sniffer doesn't look for it.
        f[4] = static_cast<std::uint8_t>((kLength >> 3) & 0xFF);
        f[5] = static_cast<std::uint8_t>(((kLength & 7) << 5) | 0x1F);
        f[6] = 0xFC;
    }
    return bytes;
}

// An ID3v2.4 tag with a body of zeros. The size field leaves out the 10 header bytes, so
// id3Tag(300) is 310 bytes long.
Bytes id3Tag(std::size_t bodyBytes) {
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    // The size is written with 7 bits to a byte, highest first, so that no size byte can look like
    // a sync byte. 300 becomes 0, 0, 2, 44, as 2 * 128 + 44 = 300.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((bodyBytes >> shift) & 0x7F));
    tag.resize(10 + bodyBytes, 0);
    return tag;
}

// The offset must not be greater than the size, as nothing clamps it here; upTo does clamp, and
// gives all the bytes when fewer than size are there.
Bytes from(const Bytes &bytes, std::size_t offset) { return Bytes(bytes.begin() + offset, bytes.end()); }
Bytes upTo(const Bytes &bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}
Bytes concat(const Bytes &a, const Bytes &b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}
// Plain ASCII, so no byte has its top bit set and no frame sync can turn up by chance.
Bytes text(std::size_t size) {
    const std::string page = "<html><head><title>Station</title></head><body>Listen live</body></html>\n";
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(page[i % page.size()]);
    return bytes;
}
// The standard fixes what mt19937 yields for a seed, so a failing seed fails again on another
// machine.
Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

FormatSniff sniff(const Bytes &bytes) { return sniffFormat(bytes.data(), bytes.size()); }

// The cuts are inside a frame: ADTS from byte 200 has its first whole header 172 bytes in, at 372
// of the uncut stream. The ID3 cases need the tag's size decoded, as the tag alone doesn't tell
// MP3 from ADTS.
TEST(FormatSniff, FindsTheFormatWhereverTheFirstWholeFrameStarts) {
    const Bytes mp3 = upTo(test::silentMp3(10), kSniffFirstBytes);
    const Bytes aac = upTo(adtsStream(20), kSniffFirstBytes);
    struct Case {
        const char *name;
        Bytes bytes;
        SniffedFormat format;
    } cases[] = {
        {"MP3 from a frame start", mp3, SniffedFormat::MpegAudio},
        {"MP3 joined mid-frame", from(mp3, 500), SniffedFormat::MpegAudio},
        {"ADTS from a frame start", aac, SniffedFormat::Adts},
        {"ADTS joined mid-frame", from(aac, 200), SniffedFormat::Adts},
        {"Ogg", concat({'O', 'g', 'g', 'S', 0, 2}, Bytes(100)), SniffedFormat::Ogg},
        {"FLAC", concat({'f', 'L', 'a', 'C', 0, 0, 0, 34}, Bytes(100)), SniffedFormat::Flac},
        {"ID3 tag, then MP3", concat(id3Tag(300), mp3), SniffedFormat::MpegAudio},
        {"ID3 tag, then ADTS", concat(id3Tag(300), aac), SniffedFormat::Adts},
        {"MP3 after text", concat(text(1000), mp3), SniffedFormat::MpegAudio},
    };
    for (const Case &c : cases) {
        const FormatSniff found = sniff(c.bytes);
        EXPECT_EQ(found.format, c.format) << c.name;
        // Zero means the answer is final. A format with a non-zero wantBytes is still a guess that
        // more bytes may change.
        EXPECT_EQ(found.wantBytes, 0u) << c.name;
    }
}

TEST(FormatSniff, RealFilesCutAnywhereAreMpegAudio) {
    for (const char *name :
         {"tone_1k_22050_mono.mp3", "tone_1k_2k_44100_stereo.mp3", "tone_1k_48000_stereo.mp2"}) {
        const Bytes file = dataFile(name);
        // Whatever the cut, a partial frame and two whole ones follow.
        constexpr std::size_t kThreeFrames = 2000;
        // Without this a missing or short data file would let the loop below run zero times and
        // the test pass.
        ASSERT_GT(file.size(), kThreeFrames) << name;
        // The cuts fall at 0, 37, 74 and so on, each with more than kThreeFrames bytes left after
        // it.
        for (std::size_t cut = 0; cut + kThreeFrames < file.size(); cut += 37)
            EXPECT_EQ(sniff(upTo(from(file, cut), kSniffFirstBytes)).format, SniffedFormat::MpegAudio)
                << name << " from byte " << cut;
    }
}

TEST(FormatSniff, BytesThatAreNoAudioStayUnknown) {
    // One header alone is no proof: a chance FF Fx in other bytes.
    Bytes lone = text(2000);
    const Bytes frame = test::silentMp3(1);
    // Only the four header bytes go in. At the place where the next frame's header would have to
    // be there is text, so the pair is never completed.
    lone.insert(lone.begin() + 700, frame.begin(), frame.begin() + 4);
    const struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"text", text(kMaxSniffBytes)},
        {"one MPEG header in text", lone},
        {"zeros", Bytes(kMaxSniffBytes, 0)},
        {"0xFF bytes", Bytes(kMaxSniffBytes, 0xFF)},
        {"ID3 without a tag header, then text", concat({'I', 'D', '3', 0xFF, 0xFF}, text(5000))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sniff(c.bytes).format, SniffedFormat::Unknown) << c.name;
    // ASSERT stops at the first seed that is mistaken for audio, and the message names it for a
    // rerun.
    for (unsigned seed = 1; seed <= 300; ++seed)
        ASSERT_EQ(sniff(noise(kMaxSniffBytes, seed)).format, SniffedFormat::Unknown) << "noise seed " << seed;
}

TEST(FormatSniff, AsksForMoreBytesUntilItIsSure) {
    // Unknown in the first look: twice as many, up to the limit.
    EXPECT_EQ(sniff(text(kSniffFirstBytes)).wantBytes, 2 * kSniffFirstBytes);
    // At the limit there is nothing more to ask for, so Unknown is final here.
    EXPECT_EQ(sniff(text(kMaxSniffBytes)).wantBytes, 0u);
    // A frame whose follower is not there yet.
    const Bytes oneFrame = upTo(test::silentMp3(2), test::kMp3FrameBytes + 2);
    // The two bytes after the whole frame are half of the next four-byte header, too little to
    // confirm the first one.
    EXPECT_EQ(sniff(oneFrame).format, SniffedFormat::Unknown);
    EXPECT_GT(sniff(oneFrame).wantBytes, oneFrame.size());
    // An ID3 tag longer than the bytes: MPEG audio as a guess, until the
    // bytes after the tag are seen.
    const Bytes longTag = upTo(concat(id3Tag(10000), adtsStream(20)), kSniffFirstBytes);
    EXPECT_EQ(sniff(longTag).format, SniffedFormat::MpegAudio);
    // The tag takes 10 + 10000 bytes, and a full first look is wanted behind it. The guess would
    // be wrong for this stream: with that many bytes the next check finds ADTS.
    EXPECT_EQ(sniff(longTag).wantBytes, 10010 + kSniffFirstBytes);
    EXPECT_EQ(sniff(upTo(concat(id3Tag(10000), adtsStream(20)), 10010 + kSniffFirstBytes)).format,
              SniffedFormat::Adts);
    // A tag too long to look past stays MPEG audio.
    EXPECT_EQ(sniff(upTo(id3Tag(100000), kSniffFirstBytes)).wantBytes, 0u);
}

TEST(DemuxerChoice, TheBytesWinOverTheLabel) {
    // Both streams start mid-frame, so the choice can't come from a signature at byte 0 and has to
    // come from the frame headers further on.
    const Bytes mp3 = from(upTo(test::silentMp3(10), kSniffFirstBytes), 300);
    const Bytes aac = from(upTo(adtsStream(20), kSniffFirstBytes), 100);
    EXPECT_EQ(chooseDemuxer("audio/aacp", mp3.data(), mp3.size()), "mp3");
    EXPECT_EQ(chooseDemuxer("audio/mpeg", aac.data(), aac.size()), "aac");
    EXPECT_EQ(chooseDemuxer("application/octet-stream", aac.data(), aac.size()), "aac");
    const Bytes page = text(kSniffFirstBytes);
    // Neither the label nor the bytes name a format, and the result is an empty name.
    EXPECT_EQ(chooseDemuxer("text/html", page.data(), page.size()), "");
    // An ID3 tag says MPEG unless the label says AAC: the frames after a
    // long tag are beyond the bytes.
    const Bytes tag = upTo(id3Tag(10000), kSignatureBytes);
    EXPECT_EQ(chooseDemuxer("audio/aac", tag.data(), tag.size()), "aac");
    EXPECT_EQ(chooseDemuxer("", tag.data(), tag.size()), "mp3");
}

// A download buffer much smaller than the look ahead, filled as the reader
// takes bytes.
class KeptBytes : public ::testing::Test {
protected:
    static constexpr std::size_t kRingBytes = 1024;
    // The body is about twenty times the ring's size, so the writing needs its own thread; written
    // from here it would wait for a reader that has not started.
    void SetUp() override {
        body_ = noise(20000, 42);
        writer_ = std::thread([this] {
            ring_.write(body_.data(), body_.size());
            ring_.finish();
        });
    }
    void TearDown() override {
        // A test may leave bytes unread, with the writer still waiting for room. The abort
        // releases it; join alone would then never return.
        ring_.abort();
        writer_.join();
    }
    // One read may give fewer bytes than asked for, so it is repeated until size is reached or a
    // read gives 0, the end. The result is then shorter than size.
    Bytes read(AudioBytes &bytes, std::size_t size) {
        Bytes out(size);
        std::size_t done = 0;
        while (done < size) {
            const std::size_t got = bytes.read(out.data() + done, size - done);
            if (got == 0)
                break;
            done += got;
        }
        out.resize(done);
        return out;
    }
    Bytes body_;
    // The ring is declared before source_, which is built on it, and members are initialised in
    // the order of declaration.
    RingBuffer ring_{kRingBytes};
    RingAudioBytes source_{ring_};
    std::thread writer_;
};

TEST_F(KeptBytes, PeekSeesBeyondTheDownloadBuffer) {
    BackendInput bytes(source_);
    Bytes head(8 * kRingBytes);
    // 8192 bytes from a ring of 1024: the peek has to keep what it takes out of the ring while the
    // writer fills it again.
    ASSERT_EQ(bytes.peek(head.data(), head.size()), head.size());
    EXPECT_EQ(head, upTo(body_, head.size()));
    EXPECT_EQ(bytes.position(), 0u);
    // The peeked bytes are given out again from the start, as a peek leaves the position at 0.
    EXPECT_EQ(read(bytes, 3000), upTo(body_, 3000));
    EXPECT_EQ(bytes.position(), 3000u);
}

TEST_F(KeptBytes, RewindGivesTheSameBytesAgainThenFreesThem) {
    BackendInput bytes(source_);
    const Bytes first = read(bytes, 12000);
    ASSERT_EQ(first, upTo(body_, 12000));
    ASSERT_TRUE(bytes.rewind());
    EXPECT_EQ(bytes.position(), 0u);
    EXPECT_EQ(bytes.kept(), first);
    // From here bytes are no longer kept for another rewind, but the 12000 already kept are still
    // to be read first.
    bytes.stopKeeping();
    EXPECT_EQ(read(bytes, 5000), upTo(body_, 5000));
    // 20000 are asked for and 15000 are left. The read crosses from the kept bytes, which end at
    // 12000, to the ring without a gap or a repeat.
    EXPECT_EQ(read(bytes, 20000), from(body_, 5000));
    EXPECT_TRUE(bytes.kept().empty()) << "the kept bytes outlive their reading";
    // Once the kept bytes are used up there is nothing to go back to, and the failed rewind leaves
    // the position at the end.
    EXPECT_FALSE(bytes.rewind());
    EXPECT_EQ(bytes.position(), body_.size());
}

TEST_F(KeptBytes, BytesEndWhereTheDecoderSays) {
    BackendInput bytes(source_);
    bytes.stopKeeping();
    // The end is a position in the whole body, not a count from the current place: after
    // endAt(3000), endAt(6000) lets 3000 more bytes through.
    bytes.endAt(3000);
    EXPECT_EQ(read(bytes, 5000), upTo(body_, 3000));
    EXPECT_TRUE(bytes.endedEarly());
    bytes.endAt(6000);
    EXPECT_EQ(read(bytes, 5000), Bytes(body_.begin() + 3000, body_.begin() + 6000));
    // An end beyond the body changes nothing: the last 14000 bytes come, and the source's own end
    // stops the reading.
    bytes.endAt(body_.size() + 1000);
    EXPECT_EQ(read(bytes, body_.size()), from(body_, 6000));
}

TEST(KeptBytesLimit, MoreThanCanBeKeptMeansNoRewind) {
    constexpr std::size_t kBody = BackendInput::kMaxKeptBytes + 8192;
    // The ring holds the whole body, so the write completes on this thread before anything reads.
    RingBuffer ring(kBody);
    const Bytes body = noise(kBody, 3);
    ring.write(body.data(), body.size());
    ring.finish();
    RingAudioBytes source(ring);
    BackendInput bytes(source);
    Bytes sink(4096);
    std::size_t total = 0;
    while (const std::size_t got = bytes.read(sink.data(), sink.size()))
        total += got;
    // Going over the limit costs the rewind, not the data: the reader still gets all the bytes.
    EXPECT_EQ(total, kBody);
    EXPECT_FALSE(bytes.rewind());
    EXPECT_TRUE(bytes.kept().empty());
}

} // namespace
} // namespace lumenaudio
