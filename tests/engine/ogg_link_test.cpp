// Odd and damaged packets in Ogg streams, through the whole engine: chained
// Ogg Opus as Liquidsoap's own encoder writes it (every link ends with a
// zero-length packet, which FFmpeg's demuxer calls invalid data), a Vorbis
// stream with a damaged page in the middle, and garbage after a good start,
// all from the fault server; and the same capture live from the station.
// The odd or damaged packet is skipped and the stream plays on; END comes
// when the bytes' sound has been heard, or when the damage never ends.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"

namespace {

// audio/tests/data/liquidsoap_three_links.opus, served by "/liquidsoap-chain"
// (made by the .liq script beside it): an untitled 40 ms link, then three
// tones of 2.92, 2.92 and 2.88 s of decoded sound (each link's header asks
// 80 ms to be skipped).
const std::string kCapture = std::string(LUMENAUDIO_TEST_DATA_DIR) + "/liquidsoap_three_links.opus";
const std::vector<std::string> kCaptureTitles = {"Link One", "Link Two", "Link Three"};
constexpr double kCaptureSeconds = 8.72;
constexpr double kCaptureLinkSeconds = 2.92;
// The fault server's Ogg tone (rig_make_ogg) lasts 3 s; its damaged page
// held about a second of it.
constexpr double kOggToneSeconds = 3.0;
constexpr double kOggPageSeconds = 1.05;
// What the engine's timing of END and OGG_CHANGE may be off by on a busy
// machine (a sanitizer build included).
constexpr double kHearingError = 0.6;

// The title comment of an OGG_CHANGE event ("" when it has none).
std::string TitleOf(const SyncEvent &event) {
    const std::string key = "title=";
    std::size_t at = 0;
    while (at < event.tags.size()) {
        const std::size_t end = std::min(event.tags.find('\n', at), event.tags.size());
        if (event.tags.compare(at, key.size(), key) == 0)
            return event.tags.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return "";
}

std::vector<std::string> TitlesOf(const std::vector<SyncEvent> &events) {
    std::vector<std::string> titles;
    for (const SyncEvent &e : events)
        titles.push_back(TitleOf(e));
    return titles;
}

class OggDamageTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }

    // Plays path to its END; the seconds from play to END, or -1 when END
    // did not come within limit.
    double PlayToEnd(const std::string &path, std::chrono::seconds limit = 30s) {
        const HSTREAM stream =
            OpenAndPlay(rig::FaultUrl(path), kPlayerFlags, {BASS_SYNC_OGG_CHANGE, BASS_SYNC_END});
        if (stream == 0)
            return -1;
        const auto play = Clock::now();
        if (!syncs_.WaitForCount(BASS_SYNC_END, 1, limit))
            return -1;
        return SecondsBetween(play, syncs_.EventsOf(BASS_SYNC_END).front().at);
    }
};

// Served whole as a file: every link is heard with its title, a link's
// length apart, and END comes when the last one has played.
TEST_F(OggDamageTest, LiquidsoapChainPlaysEveryLinkToTheEnd) {
    const double played_s = PlayToEnd("/liquidsoap-chain");
    ASSERT_GE(played_s, 0) << "no END";
    std::cout << "[ timing ] END " << played_s << " s after play, "
              << syncs_.EventsOf(BASS_SYNC_OGG_CHANGE).size() << " link changes\n";
    EXPECT_GE(played_s, kCaptureSeconds - kHearingError) << "END before the capture's sound was heard";
    EXPECT_LE(played_s, kCaptureSeconds + 3.0);
    const auto changes = syncs_.EventsOf(BASS_SYNC_OGG_CHANGE);
    EXPECT_EQ(TitlesOf(changes), kCaptureTitles);
    for (size_t i = 1; i < changes.size(); ++i)
        EXPECT_NEAR(SecondsBetween(changes[i - 1].at, changes[i].at), kCaptureLinkSeconds, kHearingError)
            << "links not heard a link's length apart";
}

// A page whose checksum fails in the middle of a Vorbis stream: its audio
// is lost, the rest plays to the end.
TEST_F(OggDamageTest, DamagedVorbisPagePlaysOn) {
    const double played_s = PlayToEnd("/ogg-damaged-page");
    ASSERT_GE(played_s, 0) << "no END";
    std::cout << "[ timing ] END " << played_s << " s after play\n";
    EXPECT_GE(played_s, kOggToneSeconds - kOggPageSeconds - kHearingError)
        << "the stream ended at the damage";
    EXPECT_LE(played_s, kOggToneSeconds + 3.0);
}

// Endless garbage after the first second of a Vorbis stream: what was good
// plays, then END, and the engine hangs up instead of reading garbage for
// ever.
TEST_F(OggDamageTest, EndlessGarbageAfterAGoodStartEnds) {
    const double played_s = PlayToEnd("/ogg-then-garbage");
    ASSERT_GE(played_s, 0) << "no END: the garbage was played as silence";
    std::cout << "[ timing ] END " << played_s << " s after play\n";
    EXPECT_GE(played_s, 0.5) << "the good start was not heard";
    ASSERT_TRUE(waitUntil(
        [] {
            const auto stats = rig::ReadFaultStats("ogg-then-garbage");
            return stats && stats->active == 0;
        },
        10s))
        << "the engine still reads the garbage after END";
    const auto stats = rig::ReadFaultStats("ogg-then-garbage");
    ASSERT_TRUE(stats);
    EXPECT_LE(stats->last_bytes_sent, 8LL * 1024 * 1024) << "took that much garbage before giving up";
}

// Live through the station, fed the capture round and round as Liquidsoap
// feeds Icecast: the links keep changing with their titles, and the stream
// neither ends nor reconnects at a link's end.
class StationLiquidsoapChainTest : public EngineTest {
protected:
    static constexpr const char *kMount = "/liquidsoap-chain";

    void SetUp() override {
        REQUIRE_RIG(rig::HaveStation(), "the local station");
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto started = rig::Rigctl({"server-source-start", kMount, "ogg-file", kCapture});
        ASSERT_EQ(started.exit_code, 0) << started.output;
        source_started_ = true;
    }
    void TearDown() override {
        EngineTest::TearDown();
        if (source_started_)
            rig::Rigctl({"source-stop", kMount});
    }

    bool source_started_ = false;
};

TEST_F(StationLiquidsoapChainTest, LinksChangeWithoutEnd) {
    const HSTREAM stream =
        OpenAndPlay(rig::StationUrl(kMount), kPlayerFlags, {BASS_SYNC_OGG_CHANGE, BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    const auto play = Clock::now();
    // A listener joins inside some link; four changes show every title,
    // each at least once, whichever link came first.
    const bool changed = syncs_.WaitFor(
        [](const std::vector<SyncEvent> &events) {
            return std::count_if(events.begin(), events.end(),
                                 [](const SyncEvent &e) { return e.type == BASS_SYNC_OGG_CHANGE; }) >= 4 ||
                   std::any_of(events.begin(), events.end(),
                               [](const SyncEvent &e) { return e.type == BASS_SYNC_END; });
        },
        40s);
    const auto changes = syncs_.EventsOf(BASS_SYNC_OGG_CHANGE);
    const auto ends = syncs_.EventsOf(BASS_SYNC_END);
    std::cout << "[ timing ] " << changes.size() << " link changes in " << SecondsBetween(play, Clock::now())
              << " s";
    if (!ends.empty())
        std::cout << ", END " << SecondsBetween(play, ends.front().at) << " s after play";
    std::cout << "\n";
    EXPECT_TRUE(syncs_.EventsOf(BASS_SYNC_END).empty()) << "the live stream ended at a link's end";
    ASSERT_TRUE(changed) << "links stopped changing";
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u);
    std::vector<std::string> titles = TitlesOf(changes);
    for (const std::string &wanted : kCaptureTitles)
        EXPECT_NE(std::find(titles.begin(), titles.end(), wanted), titles.end()) << wanted << " never heard";
    // In the capture's order: each title names the link after the one
    // before it (the untitled link, 40 ms, may come between).
    for (size_t i = 1; i < titles.size(); ++i) {
        if (titles[i - 1].empty() || titles[i].empty())
            continue;
        const auto before = std::find(kCaptureTitles.begin(), kCaptureTitles.end(), titles[i - 1]);
        const auto after = std::find(kCaptureTitles.begin(), kCaptureTitles.end(), titles[i]);
        ASSERT_NE(before, kCaptureTitles.end());
        ASSERT_NE(after, kCaptureTitles.end());
        EXPECT_EQ((before - kCaptureTitles.begin() + 1) % 3, after - kCaptureTitles.begin())
            << titles[i - 1] << " then " << titles[i];
    }
}

} // namespace
