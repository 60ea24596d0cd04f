// Small stream parts with rules of their own: the tags in effect, the queue
// of ICY changes waiting to be heard, the heard position told from the
// sound server's timing reports, and URL redaction for the log.
#include "util/log.h"
#include "core/tag_store.h"
#include "buffer/icy_timeline.h"
#include "output/heard_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lumenaudio {
namespace {

TEST(TagStore, HoldsTheNewestTextPerKindWithItsNuls) {
    TagStore tags;
    std::string out = "untouched";
    EXPECT_FALSE(tags.has(TagKind::Meta));
    EXPECT_FALSE(tags.copy(TagKind::Meta, out));
    EXPECT_EQ(out, "untouched") << "no text yet leaves the caller's text alone";

    tags.set(TagKind::Meta, "StreamTitle='first';");
    tags.set(TagKind::Meta, "StreamTitle='second';");
    ASSERT_TRUE(tags.copy(TagKind::Meta, out));
    EXPECT_EQ(out, "StreamTitle='second';");
    EXPECT_FALSE(tags.has(TagKind::Ogg)) << "kinds are kept apart";

    const std::string list("title=A\0artist=B\0\0", 18);
    tags.set(TagKind::Ogg, list);
    ASSERT_TRUE(tags.copy(TagKind::Ogg, out));
    EXPECT_EQ(out, list) << "the list keeps its NULs";
}

TEST(IcyTimeline, ChangesComeOutInOrderUpToAPosition) {
    IcyTimeline timeline;
    timeline.add(10000, "A");
    timeline.add(20000, "B");
    timeline.add(30000, "C");
    EXPECT_TRUE(timeline.takeUpTo(9999).empty());
    EXPECT_EQ(timeline.takeUpTo(20000), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(timeline.takeAll(), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(timeline.takeAll().empty());
}

TEST(IcyTimeline, CloseChangesMergeIntoTheNewestTextAndStaySpreadOut) {
    IcyTimeline timeline;
    // A change every 64 bytes over 1 MB: merged per kMinSpacingBytes, and
    // never more than kMaxPending waiting.
    for (std::uint64_t at = 64, n = 0; at < (1u << 20); at += 64, ++n)
        timeline.add(at, "T" + std::to_string(n));
    const auto early = timeline.takeUpTo(IcyTimeline::kMinSpacingBytes * 10);
    EXPECT_GE(early.size(), 9u) << "changes early in the stream are not all lumped together";
    EXPECT_LE(early.size(), 11u);
    std::size_t rest = timeline.takeAll().size();
    EXPECT_LE(early.size() + rest, IcyTimeline::kMaxPending);
}

// Reports as a sound server sends them (frames at 1000 per second, so a
// millisecond is a frame), and the position asked for some time after the
// last one.
struct HeardCase {
    const char *what;
    struct Report {
        std::uint64_t taken, unheard;
        int atMs;
    };
    std::vector<Report> reports;
    int askedAtMs;
    std::uint64_t heard;
};

TEST(HeardClock, MovesInRealTimeFromEachReportForALimitedTime) {
    const std::vector<HeardCase> cases{
        {"no report yet", {}, 500, 0},
        {"at the report", {{3000, 1000, 0}}, 0, 2000},
        {"on in real time after it", {{3000, 1000, 0}}, 400, 2400},
        {"for one interpolation at most",
         {{10000, 4000, 0}},
         3000,
         6000 + static_cast<std::uint64_t>(HeardClock::kLongestInterpolation.count())},
        {"the newest report counts", {{3000, 1000, 0}, {3500, 900, 500}}, 600, 2700},
        {"a report behind an earlier answer does not go back", {{3000, 100, 0}, {3000, 1000, 10}}, 10, 2900},
        {"more unheard than taken", {{200, 1000, 0}}, 0, 0},
    };
    for (const HeardCase &c : cases) {
        HeardClock clock(1000);
        const auto zero = HeardClock::Clock::time_point{} + std::chrono::hours(1);
        for (const HeardCase::Report &r : c.reports) {
            clock.report(r.taken, r.unheard, zero + std::chrono::milliseconds(r.atMs));
            clock.heardBy(zero +
                          std::chrono::milliseconds(r.atMs)); // asked at each report, as played positions are
        }
        EXPECT_EQ(clock.heardBy(zero + std::chrono::milliseconds(c.askedAtMs)), c.heard) << c.what;
    }
}

TEST(LogRedaction, UserInfoNeverReachesTheLog) {
    struct Case {
        const char *url;
        const char *logged;
    } cases[] = {
        {"http://user:secret@host:8000/256", "http://host:8000/256"},
        {"https://only-user@host/x?a=b@c", "https://host/x?a=b@c"},
        {"http://host/path@not-userinfo", "http://host/path@not-userinfo"},
        {"http://host:8000/256", "http://host:8000/256"},
        {"http://a:b@c:d@host/", "http://host/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redactUrl(c.url), c.logged) << c.url;
}

} // namespace
} // namespace lumenaudio
