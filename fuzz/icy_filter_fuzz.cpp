// The ICY metadata filter on a body cut into pieces at arbitrary points.
// Input: metaint (2 bytes, 0 = no metadata), a seed for the cut points
// (4 bytes), then the body. The audio that comes out must be the body minus
// its metadata slots, and the blocks must come out at their positions, however
// the body is cut; the change queue fed with them keeps the newest text.
#include "fuzz_input.h"
#include "input/icy_filter.h"
#include "buffer/icy_timeline.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using lumenaudio::IcyFilter;
using lumenaudio::IcyTimeline;
using lumenharbor::fuzz::FuzzInput;

constexpr std::size_t kMaxMetaint = 4096; // small slots reach every state often
constexpr std::size_t kMaxPieceBytes = 700;

struct Split {
    std::vector<std::uint8_t> audio;
    std::vector<std::pair<std::uint64_t, std::string>> blocks;
};

// The body taken apart in one pass, byte by byte, the plain way.
Split referenceSplit(const std::uint8_t *body, std::size_t size, std::size_t metaint) {
    Split split;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t audio = metaint == 0 ? size - at : std::min(metaint, size - at);
        split.audio.insert(split.audio.end(), body + at, body + at + audio);
        at += audio;
        if (at >= size)
            break;
        const std::size_t blockBytes = static_cast<std::size_t>(body[at++]) * IcyFilter::kBlockUnit;
        if (blockBytes == 0)
            continue;
        if (size - at < blockBytes)
            break; // the body ends inside the block: it is never complete
        std::string text(reinterpret_cast<const char *>(body + at), blockBytes);
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        split.blocks.emplace_back(split.audio.size(), text);
        at += blockBytes;
    }
    return split;
}

class Collector : public IcyFilter::Sink {
public:
    explicit Collector(IcyTimeline &timeline) : timeline_(timeline) {}
    bool onAudio(const std::uint8_t *data, std::size_t size) override {
        split.audio.insert(split.audio.end(), data, data + size);
        return true;
    }
    void onMetadata(std::uint64_t position, const std::string &text) override {
        split.blocks.emplace_back(position, text);
        timeline_.add(position, text);
    }
    Split split;

private:
    IcyTimeline &timeline_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const std::size_t metaint = input.u16() % (kMaxMetaint + 1);
    lumenharbor::fuzz::Pieces pieces(input.u32(), 0, kMaxPieceBytes);
    const std::uint8_t *body = input.rest();
    const std::size_t bodySize = input.restSize();

    IcyTimeline timeline;
    Collector collector(timeline);
    IcyFilter filter(metaint);
    for (std::size_t at = 0; at < bodySize;) {
        const std::size_t piece = pieces.next(bodySize - at);
        FUZZ_CHECK(filter.feed(body + at, piece, collector));
        at += piece;
    }

    const Split expected = referenceSplit(body, bodySize, metaint);
    FUZZ_CHECK(collector.split.audio == expected.audio);
    FUZZ_CHECK(collector.split.blocks == expected.blocks);
    FUZZ_CHECK(filter.audioBytes() == expected.audio.size());

    // Every change ends up heard, in order, and the newest text is never lost.
    std::vector<std::string> heard = timeline.takeUpTo(expected.audio.size() / 2);
    for (std::string &text : timeline.takeAll())
        heard.push_back(std::move(text));
    FUZZ_CHECK(heard.size() <= expected.blocks.size());
    FUZZ_CHECK(heard.empty() == expected.blocks.empty());
    if (!heard.empty())
        FUZZ_CHECK(heard.back() == expected.blocks.back().second);
    return 0;
}
