// Changed ICY metadata blocks waiting to be heard: each with the audio byte
// position where it arrived. Written by the download thread, read by the
// decoder thread, which ties each block to the first packet at or after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace lumenaudio {

class IcyTimeline {
public:
    // Blocks that arrive within this many audio bytes of the last one kept
    // are heard together: the newer text replaces the older one's. A server
    // that changes its title every few bytes thus makes one change per
    // stretch of audio, spread over the stream.
    static constexpr std::uint64_t kMinSpacingBytes = 2048;
    // A hard bound besides: past this many waiting changes the newest text
    // replaces the last one kept.
    static constexpr std::size_t kMaxPending = 256;

    void add(std::uint64_t audioPosition, std::string text);
    // Texts of the blocks at or before position, oldest first, removed.
    std::vector<std::string> takeUpTo(std::uint64_t position);
    // Everything still waiting (the stream has no more packets).
    std::vector<std::string> takeAll();

private:
    struct Entry {
        std::uint64_t position;
        std::string text;
    };
    std::mutex mutex_;
    std::deque<Entry> pending_;
};

} // namespace lumenaudio
