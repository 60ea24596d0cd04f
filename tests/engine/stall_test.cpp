// Stations that cannot keep up, from the fault server's /paced: one that
// trickles a byte every 4 s after some audio (the read time-out, which
// counts only complete silence, never passes) and one that sends a tenth of
// its bitrate must end as a lost stream does: END once, soon after playback
// starved, and the connection closed, through the engine's own client and
// through libcurl (plain http through Debian's tinyproxy). A freeze the
// buffer carries, a slow spell, a stream at real time in uneven pieces and
// one that starves at 40 % of real time must play on until the server ends
// them.

#include <algorithm>
#include <cctype>
#include <optional>
#include <thread>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"
#include "tiny_proxy.h"

namespace {

enum class Expect {
    kEndsStalled, // the engine ends it while the server still sends
    kPlaysOn,     // plays until the server has sent all its steps
};

struct PacedCase {
    const char *name;
    const char *query;  // after /paced?
    bool through_proxy; // libcurl through tinyproxy, else the engine's own client
    Expect expect;
    double slow_from_s;    // from the open on: where the server stops keeping up
    double server_sends_s; // from the open on: when the server ends the body
    bool starves;          // the download buffer runs dry for seconds on the way
};

std::ostream &operator<<(std::ostream &out, const PacedCase &c) { return out << c.name; }

// From the moment the server stops keeping up: ~4 s of the burst play out,
// then playback must have starved for 3 s with too few bytes coming in.
constexpr double kEndWithinS = 15.0;
// The fault server's trickle lasts 60 s: an END before it is the engine's.
const std::vector<PacedCase> kCases = {
    {"trickle", "steps=100:2.7,trickle:60", false, Expect::kEndsStalled, 2.7, 62.7, true},
    {"trickle_through_libcurl", "steps=100:2.7,trickle:60", true, Expect::kEndsStalled, 2.7, 62.7, true},
    {"tenth_of_bitrate", "steps=100:2.7,10:60", false, Expect::kEndsStalled, 2.7, 62.7, true},
    {"freeze_1500ms", "steps=100:3,0:1.5,100:6", false, Expect::kPlaysOn, 0, 10.5, false},
    {"slow_spell_85_percent_no_burst", "burst=0&steps=85:6,100:4", false, Expect::kPlaysOn, 0, 10, false},
    {"real_time_uneven", "steps=uneven:10", false, Expect::kPlaysOn, 0, 10, false},
    {"real_time_uneven_through_libcurl", "steps=uneven:8", true, Expect::kPlaysOn, 0, 8, false},
    // Starves after ~7 s and stays starved, but brings 40 % of what it plays.
    {"starved_at_40_percent", "steps=100:1,40:12,100:2", false, Expect::kPlaysOn, 0, 15, true},
};

// Less than this in the download buffer is a quarter of a second of the
// fault server's 128 kbit/s tone: the decoder has next to nothing to decode.
constexpr QWORD kDryBufferBytes = 4000;
constexpr double kLongDrySpellS = 3.0;

struct Watched {
    bool ended = false;
    double longest_dry_s = 0; // the longest stretch with the download buffer dry
};

// Until END or the deadline, watching how full the download buffer is.
Watched WatchUntilEnd(const SyncLog &syncs, HSTREAM stream, Clock::time_point deadline) {
    Watched watched;
    std::optional<Clock::time_point> dry_since;
    while (Clock::now() < deadline) {
        if (!syncs.EventsOf(BASS_SYNC_END).empty()) {
            watched.ended = true;
            break;
        }
        const QWORD held = Position(stream, BASS_FILEPOS_DOWNLOAD);
        const Clock::time_point now = Clock::now();
        if (held != kPositionError && held < kDryBufferBytes) {
            dry_since = dry_since.value_or(now);
            watched.longest_dry_s = std::max(watched.longest_dry_s, SecondsBetween(*dry_since, now));
        } else {
            dry_since.reset();
        }
        std::this_thread::sleep_for(50ms);
    }
    return watched;
}

bool Has(const rig::FaultStats &stats, const std::string &json) {
    return stats.raw.find(json) != std::string::npos;
}

class PacedStation : public EngineTest, public ::testing::WithParamInterface<PacedCase> {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

TEST_P(PacedStation, EndsOnlyWhenItCannotKeepUp) {
    const PacedCase &c = GetParam();
    std::optional<lumenaudio::test::TinyProxy> proxy;
    if (c.through_proxy) {
        proxy.emplace(rig::RigPath(""));
        ASSERT_TRUE(proxy->ready()) << "tinyproxy did not start";
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, proxy->address().c_str());
    }
    const std::string url = rig::FaultUrl(std::string("/paced?") + c.query);
    const Clock::time_point opening = Clock::now();
    const HSTREAM stream = Open(url);
    ASSERT_NE(stream, 0u) << url << ": error " << BASS_ErrorGetCode();
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
    ASSERT_TRUE(Prebuffer(stream)) << "the buffer never filled";
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE)) << "error " << BASS_ErrorGetCode();

    const double limit_s =
        c.expect == Expect::kEndsStalled ? c.slow_from_s + kEndWithinS : c.server_sends_s + 15.0;
    const Watched watched = WatchUntilEnd(
        syncs_, stream, opening + std::chrono::milliseconds(static_cast<long long>(limit_s * 1000)));
    const bool ended = watched.ended;
    if (c.starves) {
        EXPECT_GE(watched.longest_dry_s, kLongDrySpellS)
            << c.name << " never starved for long: no test of it";
    }
    const std::optional<rig::FaultStats> at_end = rig::ReadFaultStats("paced");
    ASSERT_TRUE(at_end.has_value()) << "the fault server did not answer";
    if (c.expect == Expect::kEndsStalled) {
        ASSERT_TRUE(ended) << c.name << ": no END within " << kEndWithinS
                           << " s of the server falling behind; sent " << at_end->last_bytes_sent << " bytes";
        const double end_s = SecondsBetween(opening, syncs_.EventsOf(BASS_SYNC_END).front().at);
        RecordProperty("end_after_falling_behind_ms", static_cast<int>((end_s - c.slow_from_s) * 1000));
        std::printf("[ figures  ] %s: END %.1f s after the server fell behind\n", c.name,
                    end_s - c.slow_from_s);
        // The engine hung up; the server was still sending.
        EXPECT_TRUE(waitUntil(
            [] {
                const auto stats = rig::ReadFaultStats("paced");
                return stats && stats->active == 0 && stats->last_client_closed;
            },
            5s))
            << "the connection stayed open: " << rig::ReadFaultStats("paced").value_or(rig::FaultStats{}).raw;
    } else {
        ASSERT_TRUE(ended) << c.name << " never ended";
        const double end_s = SecondsBetween(opening, syncs_.EventsOf(BASS_SYNC_END).front().at);
        EXPECT_TRUE(Has(*at_end, "\"last_finished\": true") && !at_end->last_client_closed)
            << c.name << ": ended after " << end_s << " s while the server still sent: " << at_end->raw;
        EXPECT_GE(end_s, c.server_sends_s) << c.name << ": END before the server had sent everything";
    }
    EXPECT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_END) == kPositionError; }, 5s))
        << "the auto-free stream was not freed after its end";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(syncs_.EventsOf(BASS_SYNC_END).size(), 1u) << "END must fire once";
}

INSTANTIATE_TEST_SUITE_P(Stall, PacedStation, ::testing::ValuesIn(kCases),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
