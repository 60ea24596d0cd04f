#include "stationopens.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Generation = StationOpens::Generation;
using Verdict = StationOpens::Verdict;

// What happens between the start of one open and its result.
enum class Event {
    Click, // the listener asks for the station from the stopped state
    Retry, // a restart, a reconnect tick or a reopen after an end
    Stop,  // the listener stops
};

TEST(StationOpens, TheResultOfAnOpenDependsOnWhatHappenedWhileItRan) {
    struct Case {
        const char *name;
        std::vector<Event> events; // the first starts the open
        bool opened;               // the open yields a stream
        Verdict expected;
    };
    const Case cases[] = {
        {"a click that opens", {Event::Click}, true, Verdict::Opened},
        {"a click that fails stays stopped", {Event::Click}, false, Verdict::FailedStopped},
        {"a restart that fails reconnects", {Event::Retry}, false, Verdict::FailedListening},
        {"a restart that opens", {Event::Retry}, true, Verdict::Opened},
        {"a stop drops the stream", {Event::Click, Event::Stop}, true, Verdict::Stale},
        {"a stop drops the failure", {Event::Retry, Event::Stop}, false, Verdict::Stale},
        {"a click after a stop takes the open over",
         {Event::Click, Event::Stop, Event::Click},
         true,
         Verdict::Opened},
        {"a retry after a stop takes the open over and reconnects on failure",
         {Event::Click, Event::Stop, Event::Retry},
         false,
         Verdict::FailedListening},
        {"retries during an open wait for it",
         {Event::Retry, Event::Retry, Event::Retry},
         false,
         Verdict::FailedListening},
        {"stopped again after taking it over",
         {Event::Click, Event::Stop, Event::Click, Event::Stop},
         true,
         Verdict::Stale},
    };
    for (const Case &c : cases) {
        StationOpens opens;
        Generation running = StationOpens::kNone;
        for (const Event event : c.events) {
            if (event == Event::Stop) {
                opens.cancel();
                continue;
            }
            const Generation started = opens.request(event == Event::Retry);
            if (running == StationOpens::kNone)
                running = started;
            else
                EXPECT_EQ(started, StationOpens::kNone) << c.name << ": a second open ran";
            EXPECT_TRUE(opens.openUnderWay()) << c.name;
        }
        ASSERT_NE(running, StationOpens::kNone) << c.name;
        EXPECT_EQ(opens.finish(running, c.opened), c.expected) << c.name;
        EXPECT_FALSE(opens.openUnderWay()) << c.name;
        EXPECT_EQ(opens.isCurrent(running), c.expected == Verdict::Opened) << c.name;
    }
}

TEST(StationOpens, EventsOfAnEarlierStreamAreStale) {
    StationOpens opens;
    const Generation first = opens.request(false);
    ASSERT_EQ(opens.finish(first, true), Verdict::Opened);
    EXPECT_TRUE(opens.isCurrent(first));

    // A stalled stream is reopened: titles and the end of the first are stale
    // from the moment the new open starts.
    const Generation second = opens.request(true);
    EXPECT_NE(second, first);
    EXPECT_FALSE(opens.isCurrent(first));
    EXPECT_EQ(opens.finish(second, true), Verdict::Opened);
    EXPECT_FALSE(opens.isCurrent(first));
    EXPECT_TRUE(opens.isCurrent(second));

    opens.cancel();
    EXPECT_FALSE(opens.isCurrent(second));
    EXPECT_FALSE(opens.isCurrent(StationOpens::kNone));

    // A failed open leaves nothing current; the next open is a new one.
    const Generation third = opens.request(true);
    EXPECT_EQ(opens.finish(third, false), Verdict::FailedListening);
    EXPECT_FALSE(opens.isCurrent(third));
    const Generation fourth = opens.request(true);
    EXPECT_NE(fourth, third);
    EXPECT_NE(fourth, StationOpens::kNone);
}

} // namespace
