// Streams from the fault server, good and bad. Every one ends as an error
// code from BASS_StreamCreateURL or, once opened and played, as a clean end
// (END sync, then the stream frees itself); none crashes or hangs. A failed
// open gives the one code of the table "Error codes of BASS_StreamCreateURL"
// in audio/README.md.
#include <algorithm>
#include <cctype>
#include <thread>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"

namespace {

enum class Outcome {
    kPlays,  // must open, play and end cleanly
    kFails,  // must fail to open with its code
    kEither, // may do either
};

struct Scenario {
    const char *path; // fault-server path
    Outcome outcome;
    int code; // the error code when it fails
};

std::ostream &operator<<(std::ostream &out, const Scenario &s) { return out << s.path; }

// What a failed open of each kind reports.
constexpr int kNoAudio = BASS_ERROR_FILEFORM; // no audio format, empty body, no usable entry
constexpr int kRefused = BASS_ERROR_FILEOPEN; // bad or cut head, redirect, playlist nesting
constexpr int kNoFailure = BASS_OK;           // a stream that must play

// Audio lasts 3 s; after the buffer has played out the stream must end.
constexpr auto kPlayOutLimit = 30s;

std::vector<Scenario> Scenarios() {
    return {
        // Good streams, told apart from the bad ones
        {"/mp3", Outcome::kPlays, kNoFailure},
        {"/icy", Outcome::kPlays, kNoFailure},
        {"/chunked", Outcome::kPlays, kNoFailure},
        {"/ogg", Outcome::kPlays, kNoFailure},
        {"/redirect-mp3", Outcome::kPlays, kNoFailure},
        {"/redirect-hops?n=3", Outcome::kPlays, kNoFailure},
        {"/playlist-good.pls", Outcome::kPlays, kNoFailure},
        {"/playlist-good.m3u", Outcome::kPlays, kNoFailure},
        // Bad audio bytes
        {"/garbage", Outcome::kEither, NoKnownFormatCode()},
        {"/garbage-untyped", Outcome::kFails, NoKnownFormatCode()},
        {"/empty", Outcome::kFails, kNoAudio},
        {"/truncated-frames", Outcome::kEither, kNoAudio},
        {"/truncated-some", Outcome::kPlays, kNoFailure},
        {"/close-mid-frame", Outcome::kPlays, kNoFailure},
        // Wrong or missing Content-Type
        {"/wrong-type-html", Outcome::kEither, kNoAudio},
        {"/wrong-type-ogg", Outcome::kEither, kNoAudio},
        {"/ogg-as-mpeg", Outcome::kEither, kNoAudio},
        {"/no-type", Outcome::kEither, kNoAudio},
        // Broken icy-metaint and metadata
        {"/metaint-zero", Outcome::kPlays, kNoFailure},
        {"/metaint-negative", Outcome::kPlays, kNoFailure},
        {"/metaint-huge", Outcome::kPlays, kNoFailure},
        {"/metaint-junk", Outcome::kPlays, kNoFailure},
        {"/meta-all-lengths", Outcome::kPlays, kNoFailure},
        {"/meta-garbage", Outcome::kPlays, kNoFailure},
        // Broken headers
        {"/header-huge", Outcome::kFails, kRefused},
        {"/headers-endless", Outcome::kFails, kRefused},
        {"/status-endless", Outcome::kFails, kRefused},
        {"/close-after-status", Outcome::kFails, kRefused},
        // Redirects and playlists that lead nowhere
        {"/redirect-loop", Outcome::kFails, kRefused},
        {"/redirect-hops?n=60", Outcome::kFails, kRefused},
        {"/redirect-file", Outcome::kFails, kRefused},
        {"/redirect-ftp", Outcome::kFails, kRefused},
        {"/playlist-self.pls", Outcome::kFails, kRefused},
        {"/playlist-self.m3u", Outcome::kFails, kRefused},
        {"/playlist-ping.m3u", Outcome::kFails, kRefused},
        {"/playlist-file.m3u", Outcome::kFails, kNoAudio},
        {"/playlist-file.pls", Outcome::kFails, kNoAudio},
        {"/playlist-schemes.pls", Outcome::kFails, kNoAudio},
        {"/playlist-empty.pls", Outcome::kFails, kNoAudio},
        {"/playlist-garbage.m3u", Outcome::kFails, kNoAudio},
        {"/playlist-long-entry.m3u", Outcome::kFails, kNoAudio},
        // A server that hangs up mid-stream or stalls after some audio
        {"/stall-mid-stream", Outcome::kPlays, kNoFailure},
        // MP3 behind an ID3v2 tag with cover art: read past, up to 16 MiB
        {"/id3-tagged?kb=300", Outcome::kPlays, kNoFailure},
        {"/id3-tagged?kb=2048", Outcome::kPlays, kNoFailure},
        {"/id3-tagged?kb=300&declared_kb=20480", Outcome::kEither, kNoAudio},
    };
}

class BadInputTest : public EngineTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

TEST_P(BadInputTest, EndsAsErrorCodeOrCleanEnd) {
    const Scenario &s = GetParam();
    const HSTREAM stream = Open(rig::FaultUrl(s.path));
    const int code = BASS_ErrorGetCode();
    if (stream == 0) {
        EXPECT_NE(s.outcome, Outcome::kPlays) << s.path << " did not open: error " << code;
        if (s.outcome != Outcome::kPlays) {
            EXPECT_EQ(code, s.code) << s.path;
        }
        return;
    }
    EXPECT_NE(s.outcome, Outcome::kFails) << s.path << " opened";
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_META), 0u);
    ASSERT_TRUE(Prebuffer(stream));
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE) || BASS_ErrorGetCode() == BASS_ERROR_HANDLE)
        << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, kPlayOutLimit)) << s.path << " never ended";
    EXPECT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_END) == kPositionError; }, 5s))
        << "the auto-free stream was not freed after its end";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(syncs_.EventsOf(BASS_SYNC_END).size(), 1u) << "END must fire once";
}

INSTANTIATE_TEST_SUITE_P(Fault, BadInputTest, ::testing::ValuesIn(Scenarios()), [](const auto &test) {
    std::string name = test.param.path + 1;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

class FaultStreamTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

TEST_F(FaultStreamTest, IcyAnswerOpensWithItsTitle) {
    const HSTREAM stream = Open(rig::FaultUrl("/icy"));
    ASSERT_NE(stream, 0u) << "\"ICY 200 OK\" refused: error " << BASS_ErrorGetCode();
    ASSERT_TRUE(Prebuffer(stream));
    const char *tags = BASS_ChannelGetTags(stream, BASS_TAG_META);
    ASSERT_NE(tags, nullptr) << "the first metadata block is not readable";
    EXPECT_EQ(std::string(tags), "StreamTitle='ICY Title';StreamUrl='';");
}

// A stream without ICY metadata has no META tags, and an MP3 stream no Ogg comments.
TEST_F(FaultStreamTest, NoMetadataMeansNoTags) {
    const HSTREAM stream = Open(rig::FaultUrl("/metaint-zero"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(Prebuffer(stream));
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_META), nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_OGG), nullptr);
}

// Every block carries a new title. The first names what is on air when
// the stream opens; each later one is heard once, in order, with its text
// exactly as sent.
TEST_F(FaultStreamTest, EveryChangedBlockGivesOneMetaSyncInOrder) {
    const HSTREAM stream = Open(rig::FaultUrl("/meta-sequence"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_META), 0u);
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
    ASSERT_TRUE(Prebuffer(stream));
    const char *at_start = BASS_ChannelGetTags(stream, BASS_TAG_META);
    // The first title is either in effect from the start or heard as a change.
    const int first_heard = at_start && std::string(at_start) == "StreamTitle='Seq 1';" ? 2 : 1;
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, kPlayOutLimit));
    const auto sent = rig::ReadFaultStats("meta-sequence");
    ASSERT_TRUE(sent.has_value());
    const auto events = syncs_.EventsOf(BASS_SYNC_META);
    ASSERT_FALSE(events.empty());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].tags, "StreamTitle='Seq " + std::to_string(first_heard + i) + "';")
            << "event " << i;
    }
    const size_t last_heard = first_heard + events.size() - 1;
    EXPECT_NE(sent->raw.find("'Seq " + std::to_string(last_heard) + "';"), std::string::npos)
        << "heard a title that was not sent";
    EXPECT_EQ(sent->raw.find("'Seq " + std::to_string(last_heard + 1) + "';"), std::string::npos)
        << "a sent title was never heard: " << sent->raw;
    const auto end = syncs_.EventsOf(BASS_SYNC_END).front();
    EXPECT_LE(events.back().at, end.at) << "META after END";
}

// Blocks of every length from 0 to 255 units, cut anywhere: the titles the
// engine reports are always the start of a block as sent, never audio bytes.
TEST_F(FaultStreamTest, MetadataOfEveryLengthStaysAligned) {
    const HSTREAM stream =
        OpenAndPlay(rig::FaultUrl("/meta-all-lengths"), kPlayerFlags, {BASS_SYNC_META, BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, kPlayOutLimit));
    const std::string expected_start = "StreamTitle='Block ";
    const auto events = syncs_.EventsOf(BASS_SYNC_META);
    EXPECT_GT(events.size(), 10u);
    for (const auto &event : events) {
        const size_t n = std::min(event.tags.size(), expected_start.size());
        EXPECT_EQ(event.tags.substr(0, n), expected_start.substr(0, n)) << "misaligned block: " << event.tags;
    }
}

// The server sends 2 s of audio at once and closes: END comes when the last
// of it has been heard, not when it was downloaded.
TEST_F(FaultStreamTest, EndComesWhenTheLastSampleIsHeard) {
    constexpr int kMp3BytesPerSecond = 128000 / 8;
    const HSTREAM stream = Open(rig::FaultUrl("/mp3?bytes=" + std::to_string(2 * kMp3BytesPerSecond)),
                                BASS_STREAM_BLOCK | BASS_STREAM_STATUS);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
    ASSERT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_CONNECTED) == 0; }, 10s))
        << "CONNECTED stayed 1 after the server closed";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(syncs_.Events().empty()) << "END before playing";
    const auto play = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, 15s));
    const auto end = syncs_.EventsOf(BASS_SYNC_END).front();
    EXPECT_GT(SecondsBetween(play, end.at), 1.6) << "END before 2 s of audio could be heard";
    EXPECT_NE(end.thread, std::this_thread::get_id()) << "sync on the caller's thread";
    // Without AUTOFREE the handle stays valid after the end.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 0u);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// A stall after some audio: the connection counts as lost after the
// engine's read time-out, the rest plays out and END follows.
TEST_F(FaultStreamTest, StalledReadEndsAsLostConnection) {
    const auto opened = Clock::now();
    const HSTREAM stream = OpenAndPlay(rig::FaultUrl("/stall-mid-stream"), kPlayerFlags, {BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_CONNECTED) != 1; }, 30s))
        << "a dead connection was never noticed";
    const double noticed_s = SecondsBetween(opened, Clock::now());
    EXPECT_GT(noticed_s, 1.0) << "the read time-out is too short to ride out a hiccup";
    EXPECT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, 20s));
    EXPECT_TRUE(waitUntil([] { return rig::ReadFaultStats("stall-mid-stream")->active == 0; }, 5s))
        << "the engine kept the dead connection open";
}

// Freeing is prompt while the download thread waits on a stalled server.
TEST_F(FaultStreamTest, FreeIsPromptDuringStalledRead) {
    // Played at once: what the server sends before it stalls is less than
    // the three quarters of the buffer the player waits for.
    const HSTREAM stream = Open(rig::FaultUrl("/stall-mid-stream?bytes=65536"));
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u) << "the stall was noticed too soon to test";
    const auto start = Clock::now();
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_LT(SecondsBetween(start, Clock::now()), 1.0) << "BASS_StreamFree waited for the read";
    EXPECT_TRUE(waitUntil([] { return rig::ReadFaultStats("stall-mid-stream")->active == 0; }, 3s))
        << "the connection stayed open after the free";
}

// While nothing plays the download pauses at the buffer's end: the server
// can push no more than the buffer and the sockets hold.
TEST_F(FaultStreamTest, DownloadPausesWhenTheBufferIsFull) {
    const HSTREAM stream = Open(rig::FaultUrl("/mp3-endless"), BASS_STREAM_BLOCK | BASS_STREAM_STATUS);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    const QWORD end = Position(stream, BASS_FILEPOS_END);
    ASSERT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_DOWNLOAD) >= end; }, 10s));
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(Position(stream, BASS_FILEPOS_DOWNLOAD), end);
        std::this_thread::sleep_for(100ms);
    }
    const auto stats = rig::ReadFaultStats("mp3-endless");
    ASSERT_TRUE(stats.has_value());
    constexpr long long kSocketSlackBytes = 16LL << 20;
    EXPECT_LT(stats->last_bytes_sent, static_cast<long long>(end) + kSocketSlackBytes)
        << "the download did not pause";
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u);
    const auto start = Clock::now();
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_LT(SecondsBetween(start, Clock::now()), 1.0) << "BASS_StreamFree waited on the paused download";
}

TEST_F(FaultStreamTest, HeadsWithoutEndAreCutOff) {
    // Endless fields, a status line again and again, interim answers for
    // ever: each is refused at the head's limits, long before the open's
    // time-out, and the connection is closed.
    for (const char *name : {"headers-endless", "status-lines-endless", "interim-endless"}) {
        const auto start = Clock::now();
        EXPECT_EQ(Open(rig::FaultUrl(std::string("/") + name)), 0u) << name;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN) << name;
        EXPECT_LT(SecondsBetween(start, Clock::now()), 5.0) << name << " held the open";
        const auto stats = rig::ReadFaultStats(name);
        ASSERT_TRUE(stats.has_value()) << name;
        EXPECT_TRUE(waitUntil([name] { return rig::ReadFaultStats(name)->active == 0; }, 5s)) << name;
        constexpr long long kHeaderLimitSlack = 8LL << 20;
        EXPECT_LT(rig::ReadFaultStats(name)->last_bytes_sent, kHeaderLimitSlack) << name;
    }
}

} // namespace
