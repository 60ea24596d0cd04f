/*
 * Runs TrayHostWatch on real timers against a simulated desktop whose host turns up at a chosen
 * time. The watch calls back into WatchedDesktop to ask for the host, while signal spies record
 * what it reports. Tests wait in the event loop and compare the reports with a clock started just
 * before the watch.
 */
#include "trayhostwatch.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kWatchGrace{300};
constexpr milliseconds kWatchPoll{20};
// Far beyond any time the watch needs; only a broken watch waits it out.
constexpr int kWatchDeadlineMs = 5000;

// A tray host that comes at a set time after the watch starts (never when
// unset), and the watch's signals as they arrive.
struct WatchedDesktop {
    // The spies are attached before start(), so they catch a signal sent from within it. The clock
    // must run first as well, because start() already asks hostIsThere(), which reads it.
    explicit WatchedDesktop(std::optional<milliseconds> comesAfter)
        : hostComesAfter(comesAfter), watch([this] { return hostIsThere(); }, kWatchGrace, kWatchPoll),
          missing(&watch, &TrayHostWatch::missing), arrived(&watch, &TrayHostWatch::arrived) {
        sinceStart.start();
        hostThereAtStart = watch.start();
    }

    bool hostIsThere() {
        ++probes;
        // A delay of zero is true from the first look; an unset one is false however long the test
        // runs.
        return hostComesAfter && milliseconds(sinceStart.elapsed()) >= *hostComesAfter;
    }

    std::optional<milliseconds> hostComesAfter;
    int probes = 0;
    bool hostThereAtStart = false;
    QElapsedTimer sinceStart;
    TrayHostWatch watch;
    QSignalSpy missing;
    QSignalSpy arrived;
};

TEST(TrayHostWatch, TellsOfAMissingHostOnlyAfterTheGraceAndOfEveryHostThatComesLater) {
    struct Case {
        const char *desktop;
        std::optional<milliseconds> hostComesAfter;
        bool thereAtStart;
        bool toldMissing;
        bool toldArrived;
    };
    // With a grace of 300 ms the later hosts come at 150 ms and 900 ms, one on each side of it.
    const Case cases[] = {
        {"tray there at start", milliseconds(0), true, false, false},
        {"panel starts within the grace", kWatchGrace / 2, false, false, true},
        {"panel starts after the grace", kWatchGrace * 3, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop);
        WatchedDesktop desktop(c.hostComesAfter);
        EXPECT_EQ(desktop.hostThereAtStart, c.thereAtStart);
        if (c.toldMissing) {
            ASSERT_TRUE(desktop.missing.wait(kWatchDeadlineMs));
            EXPECT_GE(milliseconds(desktop.sinceStart.elapsed()), kWatchGrace);
            // Still being before the host's time shows that arrived is yet to come; the wait below
            // only notices signals sent while it waits.
            EXPECT_LT(milliseconds(desktop.sinceStart.elapsed()), *c.hostComesAfter);
            ASSERT_TRUE(desktop.arrived.wait(kWatchDeadlineMs));
            EXPECT_GE(milliseconds(desktop.sinceStart.elapsed()), *c.hostComesAfter);
        }
        // The watch ends once it has seen a host, so the counts below are final. With a host at
        // start this returns at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.watch.isWatching(); }, kWatchDeadlineMs));
        EXPECT_EQ(desktop.missing.count(), c.toldMissing ? 1 : 0);
        EXPECT_EQ(desktop.arrived.count(), c.toldArrived ? 1 : 0);
    }
}

TEST(TrayHostWatch, TellsOfAMissingHostOnceWhileNoneComes) {
    WatchedDesktop desktop(std::nullopt);
    ASSERT_TRUE(desktop.missing.wait(kWatchDeadlineMs));
    // Many looks later the watch still watches and has told nothing more.
    const int looksAfter = desktop.probes + 10;
    // Counting looks instead of sleeping holds on a slow machine too; ten more take about 200 ms
    // at a 20 ms poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.probes >= looksAfter; }, kWatchDeadlineMs));
    EXPECT_TRUE(desktop.watch.isWatching());
    EXPECT_EQ(desktop.missing.count(), 1);
    EXPECT_EQ(desktop.arrived.count(), 0);
}

} // namespace
