// ReadPacing as a download thread uses it: waiting as it says between reads
// of a server gone silent, with and without the listener's read pause, and
// handing over bytes to a listener that makes the download wait.
#include "input/read_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FakeListener : public Download::Listener {
public:
    bool onResponse(const ResponseHeaders &, const std::string &) override { return true; }
    bool onBody(const std::uint8_t *, std::size_t) override {
        std::this_thread::sleep_for(bodyTakes);
        return wantsMore;
    }
    void onFinished(TransferOutcome, bool) override {}
    std::chrono::milliseconds readPause() override { return pause; }
    bool stalled() override {
        ++stalledAsked;
        return isStalled;
    }

    std::chrono::milliseconds pause{0};
    std::chrono::milliseconds bodyTakes{0};
    bool wantsMore = true;
    bool isStalled = false;
    int stalledAsked = 0;
};

// Waits as pacing says, with no byte coming, until it ends the transfer.
struct SilentWait {
    std::optional<TransferOutcome> end;
    int waits = 0;
    Clock::duration took{};
};

SilentWait waitInSilence(ReadPacing &pacing, std::chrono::milliseconds longest, int mostWaits) {
    SilentWait result;
    const auto start = Clock::now();
    while (!(result.end = pacing.reasonToEnd(false)) && result.waits < mostWaits) {
        std::this_thread::sleep_for(pacing.nextWait(longest).duration);
        ++result.waits;
    }
    result.took = Clock::now() - start;
    return result;
}

struct SilenceCase {
    const char *name;
    std::chrono::milliseconds readTimeout;
    std::chrono::milliseconds longestWait;
    std::chrono::milliseconds pause; // the listener's; 0: none
    int mostWaits;                   // waits until the time-out passes: no early wake, no spinning
};

TEST(ReadPacing, ASilentServerEndsTheTransferOnceTheReadTimeOutPassed) {
    const SilenceCase cases[] = {
        {"one wait up to the deadline", 300ms, 1000ms, 0ms, 1},
        {"waits no longer than the longest", 300ms, 100ms, 0ms, 3},
        // The pause is slept whole; the silence is judged when it is over.
        {"a pause longer than the time-out", 100ms, 1000ms, 250ms, 1},
        {"pauses shorter than the time-out", 300ms, 1000ms, 100ms, 3},
    };
    for (const SilenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeListener listener;
        listener.pause = c.pause;
        ReadDeadline deadline(c.readTimeout);
        ReadPacing pacing(listener, deadline);
        const ReadPacing::Wait::Kind expected =
            c.pause.count() > 0 ? ReadPacing::Wait::Kind::Pause : ReadPacing::Wait::Kind::ForData;
        deadline.arm();
        const ReadPacing::Wait first = pacing.nextWait(c.longestWait);
        EXPECT_EQ(first.kind, expected);
        if (expected == ReadPacing::Wait::Kind::Pause)
            EXPECT_EQ(first.duration, c.pause);
        else // wakes by the deadline, not after it
            EXPECT_LE(first.duration, std::min(c.longestWait, c.readTimeout + 1ms));
        const SilentWait silent = waitInSilence(pacing, c.longestWait, 10 * c.mostWaits);
        EXPECT_EQ(silent.end, TransferOutcome::ReadTimedOut);
        EXPECT_GE(silent.took, c.readTimeout);
        EXPECT_LE(silent.waits, c.mostWaits);
    }
}

TEST(ReadPacing, AnUnarmedDeadlineNeverEndsTheTransfer) {
    FakeListener listener;
    ReadDeadline deadline(10ms);
    ReadPacing pacing(listener, deadline);
    const SilentWait silent = waitInSilence(pacing, 20ms, 5);
    EXPECT_FALSE(silent.end);
    EXPECT_EQ(pacing.nextWait(20ms).duration, 20ms);
}

struct EndCase {
    const char *name;
    bool stopRequested;
    bool readTimeOutPassed;
    bool listenerStalled;
    std::optional<TransferOutcome> end;
    bool listenerAsked; // a stopping or dead transfer does not ask its listener
};

TEST(ReadPacing, AStopBeatsTheReadTimeOutWhichBeatsAStall) {
    const EndCase cases[] = {
        {"all well", false, false, false, std::nullopt, true},
        {"stalled", false, false, true, TransferOutcome::Stalled, true},
        {"silent and stalled", false, true, true, TransferOutcome::ReadTimedOut, false},
        {"stopped while silent and stalled", true, true, true, TransferOutcome::Stopped, false},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeListener listener;
        listener.isStalled = c.listenerStalled;
        ReadDeadline deadline(c.readTimeOutPassed ? 0ms : 60s);
        deadline.arm();
        ReadPacing pacing(listener, deadline);
        EXPECT_EQ(pacing.reasonToEnd(c.stopRequested), c.end);
        EXPECT_EQ(listener.stalledAsked, c.listenerAsked ? 1 : 0);
    }
}

TEST(ReadPacing, TimeTheListenerTakesWithBytesIsNoSilence) {
    for (const bool wantsMore : {true, false}) {
        SCOPED_TRACE(wantsMore ? "listener wants more" : "listener wants no more");
        FakeListener listener;
        listener.bodyTakes = 600ms; // waits for room in a full buffer
        listener.wantsMore = wantsMore;
        ReadDeadline deadline(400ms);
        deadline.arm();
        ReadPacing pacing(listener, deadline);
        const std::uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(pacing.deliver(bytes, sizeof bytes), wantsMore);
        EXPECT_EQ(pacing.reasonToEnd(false), std::nullopt);
    }
}

} // namespace
} // namespace lumenaudio
