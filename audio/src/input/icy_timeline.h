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
    // A server that changes its title on every block cannot make this grow:
    // past this many waiting blocks the newest replaces the last one kept.
    static constexpr std::size_t kMaxPending = 64;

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
