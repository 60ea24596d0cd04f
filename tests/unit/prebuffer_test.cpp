/*
 * Checks the progress figure in tenths of a percent, the threshold for starting, and the
 * tick-by-tick monitor that ends in completion or a restart. The monitor's state (armed, ticks and
 * checkpoint) belongs to each test and passes by reference through drive() into
 * Prebuffer::advance(). A test can therefore carry it from one run into the next, or look at what
 * a step left behind.
 */
#include "prebuffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr quint64 kUnreadable = std::numeric_limits<quint64>::max();

TEST(PrebufferProgress, RoundsTenthsOfPercentHalvesUp) {
    struct Case {
        quint64 downloaded, end;
        quint32 progress;
    };
    // 7495 of 10000 is 749.5 tenths and gives 750, while 7494 gives 749. At the low end 1 of 2000
    // is exactly 0.5 and gives 1, while 1 of 2001 falls just short and gives 0.
    const Case cases[] = {
        {0, 1000, 0},         {749, 1000, 749},   {7495, 10000, 750}, {7494, 10000, 749},
        {751, 1000, 751},     {1000, 1000, 1000}, {1, 3, 333},        {2, 3, 667},
        {65536, 65536, 1000}, {1, 2000, 1},       {1, 2001, 0},
    };
    for (const Case &c : cases) {
        // Outside the 0 to 1000 range, so a call that returns true without writing its result
        // fails the comparison below.
        quint32 progress = 12345;
        ASSERT_TRUE(Prebuffer::progress(c.downloaded, c.end, progress));
        EXPECT_EQ(progress, c.progress) << c.downloaded << "/" << c.end;
    }
}

// An end of zero, or the largest quint64 in either argument, yields false, so the return value has
// to be checked before the number is used.
TEST(PrebufferProgress, NothingIsKnownWithoutABufferLength) {
    quint32 progress = 0;
    EXPECT_FALSE(Prebuffer::progress(10, 0, progress));
    EXPECT_FALSE(Prebuffer::progress(10, kUnreadable, progress));
    EXPECT_FALSE(Prebuffer::progress(kUnreadable, 1000, progress));
}

TEST(PrebufferThreshold, StartsAboveThreeQuarters) {
    // The comparison is strict: exactly 750 keeps buffering.
    EXPECT_FALSE(750 > Prebuffer::kStartAbove);
    EXPECT_TRUE(751 > Prebuffer::kStartAbove);
}

struct MonitorRun {
    Prebuffer::Step step = Prebuffer::Step::KeepBuffering;
    int tick = 0; // 1-based tick of the step, 0 if the run only kept buffering
};

// Drives the monitor with one progress value per tick until it completes or
// restarts.
MonitorRun drive(const std::vector<quint32> &progressPerTick, bool &armed, qint32 &ticks,
                 quint64 &checkpoint) {
    for (std::size_t i = 0; i < progressPerTick.size(); ++i) {
        // Completion goes in as a flag worked out here, separate from the progress value that the
        // stall test compares.
        const Prebuffer::Step step = Prebuffer::advance(
            progressPerTick[i], progressPerTick[i] > Prebuffer::kStartAbove, armed, ticks, checkpoint);
        if (step != Prebuffer::Step::KeepBuffering)
            return {step, int(i) + 1};
    }
    // The values ran out without a decision. Tick 0 cannot be mistaken for a real step, since
    // those count from 1.
    return {};
}

TEST(PrebufferStall, ADownloadThatNeverMovesRestartsOnTickEight) {
    bool armed = true;
    qint32 ticks = 0;
    quint64 checkpoint = 0;
    // Tick 1 stores 100 and tick 8 finds 100 again, so the last twelve values are not read.
    const MonitorRun run = drive(std::vector<quint32>(20, 100), armed, ticks, checkpoint);
    EXPECT_EQ(run.step, Prebuffer::Step::RestartStalled);
    EXPECT_EQ(run.tick, 8); // eight 50 ms ticks: 400 ms
    EXPECT_FALSE(armed);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(checkpoint, 0u);
}

TEST(PrebufferStall, ChecksCompareWithSevenTicksBefore) {
    // The checkpoint is taken on tick 1; the tests run on ticks 8, 15, 22.
    struct Case {
        const char *name;
        std::vector<quint32> progress;
        Prebuffer::Step step;
        int tick;
    };
    // In the burst case the compared values are 1, 7 and 12, on ticks 1, 8 and 15, so the equal
    // neighbours on ticks 7 and 8 do not matter. In the case after it ticks 8 and 15 both read 8,
    // which restarts on 15.
    const Case cases[] = {
        {"moves every tick",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         Prebuffer::Step::KeepBuffering,
         0},
        {"a burst-paced download: ticks 7 and 8 alike, moved since tick 1",
         {1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 12, 13},
         Prebuffer::Step::KeepBuffering,
         0},
        {"stands still from tick 8 on",
         {1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8},
         Prebuffer::Step::RestartStalled,
         15},
        {"stands still from tick 9, moves on tick 15",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 10},
         Prebuffer::Step::KeepBuffering,
         0},
        {"stands still from tick 15 on",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15},
         Prebuffer::Step::RestartStalled,
         22},
        {"completes above 750", {100, 400, 750, 751}, Prebuffer::Step::Complete, 4},
    };
    for (const Case &c : cases) {
        bool armed = true;
        qint32 ticks = 0;
        quint64 checkpoint = 0;
        const MonitorRun run = drive(c.progress, armed, ticks, checkpoint);
        EXPECT_EQ(run.step, c.step) << c.name;
        EXPECT_EQ(run.tick, c.tick) << c.name;
    }
}

TEST(PrebufferStall, DisarmedAfterARestartUntilSomethingCompletes) {
    bool armed = false;
    qint32 ticks = 0;
    quint64 checkpoint = 0;
    EXPECT_EQ(drive(std::vector<quint32>(30, 0), armed, ticks, checkpoint).step,
              Prebuffer::Step::KeepBuffering);
    // While disarmed the counter runs on past ticks 8, 15, 22 and 29, where an armed monitor would
    // have restarted.
    EXPECT_EQ(ticks, 30);

    // The flag alone completes the run, though progress is only 10. Completion also arms the
    // monitor again, so the next standstill restarts on its tick 8.
    EXPECT_EQ(Prebuffer::advance(10, true, armed, ticks, checkpoint), Prebuffer::Step::Complete);
    EXPECT_TRUE(armed);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(checkpoint, 0u);
    EXPECT_EQ(drive(std::vector<quint32>(10, 0), armed, ticks, checkpoint).tick, 8);
}

// Progress 0 equals the initial checkpoint of 0, but the first tick has no earlier one to compare
// with and must not count as a stall.
TEST(PrebufferStall, ATickFromZeroNeverRestarts) {
    bool armed = true;
    qint32 ticks = 0;
    quint64 checkpoint = 0;
    EXPECT_EQ(Prebuffer::advance(0, false, armed, ticks, checkpoint), Prebuffer::Step::KeepBuffering);
    EXPECT_EQ(ticks, 1);
}

TEST(PrebufferStall, ANewStreamCountsItsOwnTicks) {
    // Prebuffering cut short by a new request or a stop after five stalled
    // ticks: the next stream's run starts counting afresh, so its first
    // stall test is on its own tick 8.
    bool armed = true;
    qint32 ticks = 0;
    quint64 checkpoint = 0;
    drive(std::vector<quint32>{3, 3, 3, 3, 3}, armed, ticks, checkpoint);
    ASSERT_EQ(ticks, 5);
    // Takes the counters but not armed, which carries over between streams. Without this call the
    // count would go on from 5 and the stall test would fall on the new stream's tick 3.
    Prebuffer::beginRun(ticks, checkpoint);
    const MonitorRun run = drive(std::vector<quint32>(20, 3), armed, ticks, checkpoint);
    EXPECT_EQ(run.step, Prebuffer::Step::RestartStalled);
    EXPECT_EQ(run.tick, 8);
}

} // namespace
