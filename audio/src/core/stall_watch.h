// Tells a playing stream that cannot keep up from one that is slow for a
// moment: a server that trickles a byte now and then keeps the read time-out
// (kDefaultReadTimeout, which counts only complete silence) from ever
// passing, and the listener would hear nothing for good.
//
// A stream has stalled once playback has been starved for at least
// kStarvedFor, and the bytes that came in over the last kWindow are below
// kLowShare of what playing takes. Both must hold: a network that freezes
// for a moment is carried by the buffer and never starves it, and a slow
// link that starves it now and then still brings far more than a quarter of
// the stream's bitrate. Playback starves when less than kStarvedBelow is
// left to play, and is fed again only once kFedAgainAt is: a stream that
// sends a moment of audio now and then, far too little in all, plays each
// moment as it comes, and is still starved.
//
// Download thread only: fed with the bytes as they arrive and asked between
// reads (Download::Listener::stalled), so it needs no lock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumenaudio {

class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kStarvedFor{3000};
    static constexpr std::chrono::milliseconds kWindow{5000};
    static constexpr double kLowShare = 0.25;
    static constexpr std::chrono::milliseconds kStarvedBelow{250};
    static constexpr std::chrono::milliseconds kFedAgainAt{1000};

    // size bytes of the stream arrived at now (times never go back).
    void add(std::size_t size, Clock::time_point now);
    // Called between reads, at least once a second. ahead: the audio left
    // to play now (in the download buffer, at the stream's bitrate, and in
    // the output); neededBytesPerSecond: what playing takes (the stream's
    // bitrate). True once the stream has stalled, as above.
    bool stalled(Clock::duration ahead, double neededBytesPerSecond, Clock::time_point now);

    // Bytes that arrived within kWindow before now.
    std::size_t bytesInWindow(Clock::time_point now) const;
    // Whether playback is starved, as of the last stalled() call, and for how
    // long it has been without a break (zero when it is not).
    bool starved() const { return starvedSince_.has_value(); }
    Clock::duration starvedFor(Clock::time_point now) const;

private:
    static constexpr std::chrono::milliseconds kSlotLength{250};
    static constexpr std::size_t kSlots = kWindow / kSlotLength;
    static std::int64_t slotOf(Clock::time_point at);

    struct Slot {
        std::int64_t index = -1; // which kSlotLength since the clock's epoch
        std::size_t bytes = 0;
    };
    std::array<Slot, kSlots> slots_{};
    std::optional<Clock::time_point> firstArrival_;
    std::optional<Clock::time_point> starvedSince_;
};

} // namespace lumenaudio
