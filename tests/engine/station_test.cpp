// The engine against the local Icecast station: the buffer and its
// positions, titles through the admin API, Ogg comments and chained links,
// and a station that goes off the air.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <iostream>
#include <thread>

#include "engine_fixture.h"
#include "rig_client.h"

namespace {

constexpr auto kChainLinkSeconds = 3.0; // RIG_CHAIN_LINK_SECONDS of the rig

class StationTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveStation(), "the local station");
        EngineTest::SetUp();
    }

    // ASSERT_EQ leaves just this helper: a failed title change marks the test as failed, but the
    // calling test runs on.
    static void SetTitle(const std::string &mount, const std::string &title) {
        const auto result = rig::Rigctl({"set-title", mount, title});
        ASSERT_EQ(result.exit_code, 0) << result.output;
    }

    // A title no earlier test or run has used.
    static std::string FreshTitle(const std::string &what) {
        // The counter separates titles within one process; the clock's remainder makes a repeat
        // between runs unlikely.
        static std::atomic<int> counter{0};
        return "Rig Artist - " + what + " #" + std::to_string(++counter) + "-" +
               std::to_string(Clock::now().time_since_epoch().count() % 100000);
    }

    // Ignores case in the key and the value alike, so "ARTIST=Rig Artist" matches "artist=Rig
    // Artist". The sizes are compared first because this form of std::equal reads as many
    // characters from wanted as c has. The casts are needed because std::tolower is undefined for
    // negative char values, which UTF-8 bytes can be.
    static bool HasComment(const std::vector<std::string> &comments, const std::string &wanted) {
        return std::any_of(comments.begin(), comments.end(), [&](const std::string &c) {
            return c.size() == wanted.size() &&
                   std::equal(c.begin(), c.end(), wanted.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
        });
    }
};

TEST_F(StationTest, BufferFillsToItsEndWhileNothingPlays) {
    const HSTREAM stream = Open(rig::StationUrl("/256"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    const QWORD end = Position(stream, BASS_FILEPOS_END);
    ASSERT_NE(end, kPositionError);
    // Between half a second and a minute of the 256k stream.
    EXPECT_GE(end, static_cast<QWORD>(kStationMp3BytesPerSecond / 2));
    EXPECT_LE(end, static_cast<QWORD>(kStationMp3BytesPerSecond * 60));
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u);

    QWORD last = 0;
    // The poll only sets these flags, so a fault seen in many rounds is reported once, after the
    // wait. Both judge the values that the polls happen to sample.
    bool shrank = false, overflowed = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QWORD now = Position(stream, BASS_FILEPOS_DOWNLOAD);
            shrank |= now < last;
            overflowed |= now > end;
            last = now;
            return now >= end;
        },
        60s))
        << "the buffer stopped at " << last << " of " << end;
    EXPECT_FALSE(shrank) << "DOWNLOAD fell while nothing was decoded";
    EXPECT_FALSE(overflowed) << "DOWNLOAD passed END";
    // One more second with a full buffer shows that the level neither grows nor falls and that the
    // engine holds the connection while it has no room for more data.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Position(stream, BASS_FILEPOS_DOWNLOAD), end) << "the full buffer changed without playing";
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u);

    const auto headers = downloads_.Headers();
    ASSERT_FALSE(headers.empty()) << "no response headers with BASS_STREAM_STATUS";
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(headers.front().rfind("HTTP/1.0 200", 0), 0u) << headers.front();
    EXPECT_NE(std::find(headers.begin(), headers.end(), "icy-metaint:16000"), headers.end())
        << "no icy-metaint: the engine did not ask for metadata";

    // The stream has never played and its buffer is full at this point, so the time measured is
    // that of freeing a stream whose download is held up.
    const auto start = Clock::now();
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_LT(SecondsBetween(start, Clock::now()), 1.0) << "freeing waited on the paused download";
}

// A title change is reported when it is heard: after the audio already
// buffered at the change has played, on an engine thread, once, in order,
// with the text as received; never while nothing plays.
TEST_F(StationTest, MetaSyncFiresWhenTheNewTitleIsHeard) {
    // This title contains "';", the same two characters that close a StreamTitle value, and the
    // next one has a UTF-8 letter outside ASCII. The exact comparisons below therefore fail if the
    // text is cut at the inner quote, escaped or converted.
    const std::string before_play = FreshTitle("Before 'Play'; first");
    const std::string while_playing = FreshTitle("While playing; \xc3\xbc");

    const HSTREAM stream = Open(rig::StationUrl("/256"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_META), 0u);
    // The first block (in Icecast's first burst) names the title on air at
    // connect; change it after that block has come.
    std::this_thread::sleep_for(500ms);
    SetTitle("/256", before_play);
    // Builds a predicate for WaitFor that turns true once some recorded event's tags contain the
    // title. It does not look at the event type, which is enough here because only a META sync is
    // attached. The title is copied into the returned lambda, so the predicate does not depend on
    // the argument's lifetime.
    const auto title_in_buffer = [&](const std::string &title) {
        return [title](const std::vector<SyncEvent> &events) {
            return std::any_of(events.begin(), events.end(),
                               [&](const SyncEvent &e) { return e.tags.find(title) != std::string::npos; });
        };
    };
    // A passing run spends the full two seconds here, since the wait ends early only if the title
    // is reported too soon.
    EXPECT_FALSE(syncs_.WaitFor(title_in_buffer(before_play), 2s)) << "META fired before playing";

    ASSERT_TRUE(Prebuffer(stream));
    const auto play = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_TRUE(syncs_.WaitFor(title_in_buffer(before_play), 30s)) << "the first title never came";

    std::this_thread::sleep_for(1s);
    // Sampled just before the title is changed, so it measures the audio that is queued ahead of
    // the new title. Reading it later would count data that arrived after the change.
    const QWORD buffered = Position(stream, BASS_FILEPOS_DOWNLOAD);
    const auto changed = Clock::now();
    SetTitle("/256", while_playing);
    ASSERT_TRUE(syncs_.WaitFor(title_in_buffer(while_playing), 60s)) << "the second title never came";

    std::vector<SyncEvent> first, second;
    for (const auto &e : syncs_.EventsOf(BASS_SYNC_META)) {
        if (e.tags.find(before_play) != std::string::npos)
            first.push_back(e);
        if (e.tags.find(while_playing) != std::string::npos)
            second.push_back(e);
        EXPECT_NE(e.thread, std::this_thread::get_id()) << "sync on the caller's thread";
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].tags, "StreamTitle='" + before_play + "';");
    EXPECT_EQ(second[0].tags, "StreamTitle='" + while_playing + "';");
    EXPECT_LT(first[0].at, second[0].at);
    EXPECT_GT(first[0].at, play);

    // The audio buffered at the change plays before the new title is heard.
    const double heard_after_s = SecondsBetween(changed, second[0].at);
    // Turns bytes into seconds of audio. The check asks for more than half of that time: with 4 s
    // buffered, the title must be heard more than 2 s after the change.
    const double buffered_s = static_cast<double>(buffered) / kStationMp3BytesPerSecond;
    EXPECT_GT(heard_after_s, 0.5 * buffered_s)
        << "reported " << heard_after_s << " s after the change, with " << buffered_s << " s buffered";
    std::cout << "[ timing ] title heard " << heard_after_s << " s after the change, " << buffered_s
              << " s of audio were buffered\n";

    // The tags read outside a callback must still be those of the last title heard.
    const char *tags = BASS_ChannelGetTags(stream, BASS_TAG_META);
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(std::string(tags), "StreamTitle='" + while_playing + "';");
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_OGG), nullptr) << "an MP3 stream has no Ogg comments";
}

TEST_F(StationTest, OggStreamListsItsComments) {
    const HSTREAM stream = Open(rig::StationUrl("/ogg"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(Prebuffer(stream));
    const auto comments = OggComments(BASS_ChannelGetTags(stream, BASS_TAG_OGG));
    ASSERT_FALSE(comments.empty()) << "no Ogg comments";
    EXPECT_TRUE(HasComment(comments, "artist=Rig Artist"));
    EXPECT_TRUE(HasComment(comments, "title=Rig Ogg Tone"));
    for (const auto &c : comments)
        EXPECT_NE(c.find('='), std::string::npos) << "not key=value: " << c;
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_META), nullptr) << "Ogg mount has no ICY metadata";
}

// Each new link of a chained Ogg stream is reported when it is heard: none
// while only downloading, then one per link, a link's length apart, with
// that link's comments in effect.
TEST_F(StationTest, OggChangeFiresForEachLinkWhenHeard) {
    const HSTREAM stream = Open(rig::StationUrl("/chain"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_OGG_CHANGE), 0u);
    ASSERT_TRUE(Prebuffer(stream));
    // 3.0 s times 1000 gives 3000 ms, a link's length, so a new link has time to arrive while
    // nothing plays. A sync fired on download instead of on playback would show up here.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kChainLinkSeconds * 1000)));
    EXPECT_TRUE(syncs_.Events().empty()) << "OGG_CHANGE fired before playing";

    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_OGG_CHANGE, 3, 60s)) << "links stopped changing";
    const auto events = syncs_.EventsOf(BASS_SYNC_OGG_CHANGE);
    // Zero means that no link has been seen yet. Playback may join the chain at any link, so the
    // first event sets the starting point and is not checked for order.
    int previous_link = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i) + ": " + events[i].tags);
        EXPECT_NE(events[i].thread, std::this_thread::get_id());
        const auto at = events[i].tags.find("Chain Link ");
        ASSERT_NE(at, std::string::npos) << "the new link's comments are not in effect";
        // "Chain Link " is 11 characters long, so this reads the digit right after it. One digit
        // is enough because the links are numbered 1 to 4.
        const int link = events[i].tags[at + 11] - '0';
        if (previous_link != 0) {
            // The numbers wrap after 4: link 2 is followed by 2 % 4 + 1 = 3, and link 4 by 4 % 4 +
            // 1 = 1.
            EXPECT_EQ(link, previous_link % 4 + 1) << "links out of order";
        }
        previous_link = link;
        if (i > 0) {
            const double gap_s = SecondsBetween(events[i - 1].at, events[i].at);
            // Accepts gaps from 2.25 s to 3.75 s. The first event has no gap to check, since
            // playback can begin in the middle of a link.
            EXPECT_NEAR(gap_s, kChainLinkSeconds, 0.75) << "not a link's length apart";
        }
    }
}

// A link with another sample rate and channel count does not stop the stream.
TEST_F(StationTest, ChainedOggKeepsPlayingAcrossFormatChanges) {
    const HSTREAM stream =
        OpenAndPlay(rig::StationUrl("/chain-format"), kPlayerFlags, {BASS_SYNC_OGG_CHANGE, BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_OGG_CHANGE, 3, 60s)) << "the stream stalled at a format change";
    EXPECT_TRUE(syncs_.EventsOf(BASS_SYNC_END).empty()) << "the stream ended at a format change";
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u);
    // Proves that a link in the other format was really reached. Without it, the test would also
    // pass on links that all share one format.
    bool saw_mono_link = false;
    for (const auto &e : syncs_.EventsOf(BASS_SYNC_OGG_CHANGE))
        saw_mono_link |= e.tags.find("22050 Hz, 1 ch") != std::string::npos;
    EXPECT_TRUE(saw_mono_link);
}

// The station goes off the air while playing: CONNECTED drops to 0, what was
// buffered still plays, then END, and the auto-free stream frees itself.
TEST_F(StationTest, SourceStopDropsConnectionThenEndAfterTheRestPlays) {
    // The test starts and stops a mount of its own, so the mounts that the other tests listen to
    // stay on the air.
    const std::string mount = "/off-air";
    auto started = rig::Rigctl({"source-start", mount, "mp3-tone"});
    ASSERT_EQ(started.exit_code, 0) << started.output;

    const HSTREAM stream = OpenAndPlay(rig::StationUrl(mount), kPlayerFlags, {BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u);

    auto stopped = rig::Rigctl({"source-stop", mount});
    ASSERT_EQ(stopped.exit_code, 0) << stopped.output;
    ASSERT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_CONNECTED) == 0; }, 15s))
        << "CONNECTED stayed 1 after the source stopped";
    // The time and the buffer level are taken together, right after the drop is noticed, because
    // the wait for END is judged from this moment by the audio left at it.
    const auto disconnected = Clock::now();
    const QWORD left = Position(stream, BASS_FILEPOS_DOWNLOAD);
    const double left_s = static_cast<double>(left) / kStationMp3BytesPerSecond;
    EXPECT_TRUE(syncs_.EventsOf(BASS_SYNC_END).empty()) << "END while buffered audio was left";

    // The limit grows with the audio left: 5.7 s is cut to 5, which allows 25 s. The fixed 20 s
    // cover the lost fraction and any delay in the engine.
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, std::chrono::seconds(static_cast<int>(left_s) + 20)));
    const auto end = syncs_.EventsOf(BASS_SYNC_END).front();
    EXPECT_NE(end.thread, std::this_thread::get_id());
    // With 6 s left, END must come more than 3 s after the drop. An engine that threw the buffer
    // away on disconnect would report END almost at once.
    EXPECT_GT(SecondsBetween(disconnected, end.at), 0.5 * left_s)
        << "END came before the " << left_s << " s left in the buffer were heard";
    std::cout << "[ timing ] END " << SecondsBetween(disconnected, end.at)
              << " s after the connection closed, " << left_s << " s of audio were buffered\n";
    // A freed handle is recognised by its position query failing. The explicit free below must
    // then be refused with BASS_ERROR_HANDLE, which confirms that the stream is already gone.
    EXPECT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_END) == kPositionError; }, 5s))
        << "the auto-free stream was not freed after END";
    EXPECT_FALSE(BASS_StreamFree(stream));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Leaves time for a second END to arrive before the events are counted.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(syncs_.EventsOf(BASS_SYNC_END).size(), 1u);
}

} // namespace
