// How long a text returned by BASS_ChannelGetTags stays readable: until the
// same thread asks for the same kind of tag again, even when its stream is
// freed meanwhile (BASS_STREAM_AUTOFREE frees it on an engine thread when it
// ends), and independent of what other threads ask for.
#include <string>
#include <thread>

#include "engine_fixture.h"
#include "rig_client.h"

namespace {

constexpr auto kEndLimit = 30s;
constexpr auto kFreeLimit = 10s;

class TagLifetimeTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

TEST_F(TagLifetimeTest, TextOutlivesItsAutoFreedStream) {
    // A new title in every block, and the stream ends after 3 s: the last
    // titles come just before the end, as in the player's worst case.
    const HSTREAM stream = OpenAndPlay(rig::FaultUrl("/meta-sequence?metaint=2000"), kPlayerFlags,
                                       {BASS_SYNC_META, BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_META, 1, kEndLimit)) << "no title change";

    const char *meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
    ASSERT_NE(meta, nullptr) << "error " << BASS_ErrorGetCode();
    const std::string meta_then = meta;
    EXPECT_EQ(meta_then.rfind("StreamTitle='Seq ", 0), 0u) << meta_then;
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_OGG), nullptr) << "an MP3 stream has no Ogg comments";

    // Another thread's calls leave this thread's text alone.
    std::string other_thread_text;
    std::thread([&] {
        const char *text = BASS_ChannelGetTags(stream, BASS_TAG_META);
        other_thread_text = text ? text : "(null)";
    }).join();
    EXPECT_EQ(other_thread_text.rfind("StreamTitle='Seq ", 0), 0u) << other_thread_text;

    // The stream ends and frees itself on the callback thread.
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, kEndLimit)) << "no END";
    ASSERT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_END) == kPositionError; }, kFreeLimit))
        << "the stream did not free itself";
    EXPECT_GT(syncs_.EventsOf(BASS_SYNC_META).size(), 1u) << "the title changed only once";

    // Read after the free: with the text kept in the stream, AddressSanitizer
    // reports a use after free here.
    EXPECT_EQ(std::string(meta), meta_then) << "the text changed under its reader";
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_META), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(TagLifetimeTest, TextOutlivesStreamFreeAndANewerTitle) {
    const HSTREAM stream =
        OpenAndPlay(rig::FaultUrl("/meta-sequence?metaint=2000"), BASS_STREAM_BLOCK, {BASS_SYNC_META});
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_META, 1, kEndLimit)) << "no title change";
    const char *first = BASS_ChannelGetTags(stream, BASS_TAG_META);
    ASSERT_NE(first, nullptr);
    const std::string first_then = first;

    // The title moves on; this thread has not asked again, so its text stays.
    const size_t seen = syncs_.EventsOf(BASS_SYNC_META).size();
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_META, seen + 2, kEndLimit)) << "the title stopped changing";
    EXPECT_EQ(std::string(first), first_then);

    // Asking again gives the newer title.
    const char *newer = BASS_ChannelGetTags(stream, BASS_TAG_META);
    ASSERT_NE(newer, nullptr);
    const std::string newer_then = newer;
    EXPECT_NE(newer_then, first_then);

    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_EQ(std::string(newer), newer_then) << "the text went with BASS_StreamFree";
}

} // namespace
