/*
 * Checks that the filter separates audio from ICY metadata blocks however the body is cut into
 * pieces. makeBody produces the bytes on the wire together with the audio and blocks expected from
 * them, feedInPieces passes the wire bytes to one filter in order, and Collector gathers what
 * comes out for comparison. A filter keeps its place in the body between calls to feed, so each
 * run needs a new one.
 */
#include "input/icy_filter.h"
#include "icy_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace lumenaudio {
namespace {

struct Block {
    std::uint64_t position;
    std::string text;
    bool operator==(const Block &other) const { return position == other.position && text == other.text; }
};

class Collector : public IcyFilter::Sink {
public:
    bool onAudio(const std::uint8_t *data, std::size_t size) override {
        audio.insert(audio.end(), data, data + size);
        return true;
    }
    void onMetadata(std::uint64_t position, const std::string &text) override {
        blocks.push_back({position, text});
    }
    std::vector<std::uint8_t> audio;
    std::vector<Block> blocks;
};

// A body as a server sends it, with the blocks the filter must report:
// those with text (L > 0), cut at the first NUL, at the audio position they
// follow. Audio bytes count up so misplaced bytes show.
struct Body {
    std::vector<std::uint8_t> wire;
    std::vector<std::uint8_t> audio;
    std::vector<Block> blocks;
};

// Gives each entry of metadata a full stretch of metaint audio bytes before it, so block i follows
// (i + 1) * metaint bytes: with metaint 32 the second one is at 64. An empty entry is sent as a
// zero length byte and expected to go unreported. Without a NUL, find returns npos and substr
// keeps the whole text.
Body makeBody(std::size_t metaint, const std::vector<std::string> &metadata, std::size_t tailAudio) {
    Body body;
    body.audio.resize(metaint * metadata.size() + tailAudio);
    std::iota(body.audio.begin(), body.audio.end(), std::uint8_t{0});
    body.wire = test::icyBody(body.audio, metaint, metadata);
    for (std::size_t i = 0; i < metadata.size(); ++i)
        if (!metadata[i].empty())
            body.blocks.push_back({(i + 1) * metaint, metadata[i].substr(0, metadata[i].find('\0'))});
    return body;
}

// The piece size must be above 0, or the loop would not advance. A failed ASSERT leaves only this
// helper, and the calling test goes on to its own checks.
void feedInPieces(IcyFilter &filter, const std::vector<std::uint8_t> &wire, std::size_t piece,
                  Collector &out) {
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        const std::size_t n = std::min(piece, wire.size() - at);
        ASSERT_TRUE(filter.feed(wire.data() + at, n, out));
    }
}

// The first text is exactly 16 bytes and the fourth fills the longest block, 255 * 16 bytes, so
// neither has a padding NUL to mark its end.
const std::vector<std::string> kTitles = {"StreamTitle='A';", "", "StreamTitle='Artist - Song';StreamUrl='';",
                                          std::string(4080, 'x'), "StreamTitle='it''s; fine';"};

TEST(IcyFilter, SplitsAudioAndBlocksWhereverTheBodyIsCut) {
    const std::size_t metaints[] = {1, 2, 15, 16, 17, 100, 16000};
    const std::size_t pieces[] = {1, 2, 3, 7, 16, 17, 255, 4096, 1u << 20};
    for (const std::size_t metaint : metaints) {
        // The tail, 8001 bytes for a metaint of 16000, does not exceed metaint, so the body ends
        // in audio with no further block.
        const Body body = makeBody(metaint, kTitles, metaint / 2 + 1);
        for (const std::size_t piece : pieces) {
            SCOPED_TRACE("metaint " + std::to_string(metaint) + ", pieces of " + std::to_string(piece));
            IcyFilter filter(metaint);
            Collector out;
            feedInPieces(filter, body.wire, piece, out);
            EXPECT_EQ(out.audio, body.audio);
            EXPECT_EQ(out.blocks, body.blocks);
            EXPECT_EQ(filter.audioBytes(), body.audio.size());
        }
    }
}

TEST(IcyFilter, EveryBlockLengthFromZeroTo255Units) {
    const std::size_t metaint = 32;
    for (std::size_t units = 0; units <= 255; ++units) {
        SCOPED_TRACE("L = " + std::to_string(units));
        std::string text(units * 16, 'm');
        // The second block and the tail show that the filter found the right byte to resume at
        // after a block of this length.
        const Body body = makeBody(metaint, {text, "next"}, 5);
        IcyFilter filter(metaint);
        Collector out;
        feedInPieces(filter, body.wire, 61, out);
        EXPECT_EQ(out.audio, body.audio);
        EXPECT_EQ(out.blocks, body.blocks);
    }
}

TEST(IcyFilter, BlockTextEndsAtTheFirstNulByte) {
    std::string text = "StreamTitle='x';";
    // Added on its own because a NUL inside the literal would end the string there. The 38 bytes
    // take three units, so ten padding NULs follow the garbage.
    text.push_back('\0');
    text += "garbage after the NUL";
    const Body body = makeBody(8, {text}, 0);
    IcyFilter filter(8);
    Collector out;
    feedInPieces(filter, body.wire, 5, out);
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(out.blocks[0].text, "StreamTitle='x';");
    EXPECT_EQ(out.blocks[0].position, 8u);
}

TEST(IcyFilter, MetaintZeroPassesEverythingAsAudio) {
    std::vector<std::uint8_t> wire(1000);
    for (std::size_t i = 0; i < wire.size(); ++i)
        wire[i] = static_cast<std::uint8_t>(i * 7);
    IcyFilter filter(0);
    Collector out;
    feedInPieces(filter, wire, 33, out);
    EXPECT_EQ(out.audio, wire);
    EXPECT_TRUE(out.blocks.empty());
}

TEST(IcyFilter, SinkRefusalStopsFeeding) {
    class Refusing : public IcyFilter::Sink {
    public:
        bool onAudio(const std::uint8_t *, std::size_t) override { return false; }
        void onMetadata(std::uint64_t, const std::string &) override {}
    } sink;
    // With a metaint of 4 the first four bytes are audio, so the sink refuses at its first call.
    const std::uint8_t bytes[10] = {};
    IcyFilter filter(4);
    EXPECT_FALSE(filter.feed(bytes, sizeof bytes, sink));
}

} // namespace
} // namespace lumenaudio
