// How sync callbacks are run: on an engine thread, one at a time even for
// several streams, in each stream's event order, and free to call back into
// the engine, even to free their own stream; and none runs once
// BASS_StreamFree has returned.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "engine_fixture.h"
#include "rig_client.h"

namespace {

class SyncTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

int SeqNumber(const std::string &tags) {
    const auto at = tags.find("'Seq ");
    return at == std::string::npos ? -1 : std::atoi(tags.c_str() + at + 5);
}

TEST_F(SyncTest, TwoStreamsCallbacksRunOneAtATimeInOrder) {
    syncs_.HoldEachCallback(5ms);
    std::vector<HSTREAM> streams;
    for (int i = 0; i < 2; ++i) {
        const HSTREAM stream = Open(rig::FaultUrl("/meta-sequence?metaint=2000"));
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_META), 0u);
        ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
        streams.push_back(stream);
    }
    for (HSTREAM stream : streams)
        ASSERT_TRUE(Prebuffer(stream));
    for (HSTREAM stream : streams)
        ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 2, 30s));

    EXPECT_EQ(syncs_.MostAtOnce(), 1) << "sync callbacks overlapped";
    std::map<DWORD, int> last_seq;
    std::map<DWORD, bool> ended;
    for (const auto &event : syncs_.Events()) {
        EXPECT_NE(event.thread, std::this_thread::get_id()) << "sync on the caller's thread";
        EXPECT_FALSE(ended[event.channel]) << "a sync after END on stream " << event.channel;
        if (event.type == BASS_SYNC_END) {
            ended[event.channel] = true;
            continue;
        }
        const int seq = SeqNumber(event.tags);
        EXPECT_GT(seq, last_seq[event.channel])
            << "out of order on stream " << event.channel << ": " << event.tags;
        last_seq[event.channel] = seq;
    }
    EXPECT_EQ(last_seq.size(), 2u) << "META syncs missing for a stream";
}

// A callback that runs late, after newer titles were heard, still reads the
// title it was called for: each META sync sees the next title in turn.
TEST_F(SyncTest, LateCallbackReadsTheTitleItWasCalledFor) {
    // A new title every 250 ms of audio; each callback takes 600 ms.
    syncs_.HoldEachCallback(600ms);
    const HSTREAM stream = Open(rig::FaultUrl("/meta-sequence?metaint=4000"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_META), 0u);
    ASSERT_TRUE(Prebuffer(stream));
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_META, 4, 30s));

    int previous = -1;
    for (const auto &event : syncs_.Events()) {
        const int seq = SeqNumber(event.tags);
        if (previous != -1) {
            EXPECT_EQ(seq, previous + 1) << "a META sync read another title: " << event.tags;
        }
        previous = seq;
    }
}

struct FreeFromCallback {
    std::promise<std::pair<BOOL, int>> result;
    std::atomic<bool> done{false};
};

void CALLBACK FreeOwnStream(HSYNC, DWORD channel, DWORD, void *user) {
    auto *state = static_cast<FreeFromCallback *>(user);
    if (state->done.exchange(true))
        return;
    const BOOL freed = BASS_StreamFree(channel);
    state->result.set_value({freed, BASS_ErrorGetCode()});
}

TEST_F(SyncTest, CallbackMayFreeItsOwnStream) {
    static FreeFromCallback state; // outlives the engine's last callback
    const HSTREAM stream = Open(rig::FaultUrl("/meta-sequence?metaint=2000"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &FreeOwnStream, &state), 0u);
    ASSERT_TRUE(Prebuffer(stream));
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    auto result = state.result.get_future();
    if (result.wait_for(20s) != std::future_status::ready) {
        // The callback is stuck inside the engine: nothing can be freed any
        // more, so end the program instead of hanging in the next BASS_Free.
        std::fprintf(stderr, "BASS_StreamFree called from a sync callback never returned\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    const auto [freed, code] = result.get();
    EXPECT_TRUE(freed) << "error " << code;
    EXPECT_EQ(Position(stream, BASS_FILEPOS_END), kPositionError) << "the stream is still there";
    const HSTREAM next = Open(rig::FaultUrl("/mp3"));
    EXPECT_NE(next, 0u) << "the engine is stuck after a free from a callback: error " << BASS_ErrorGetCode();
}

// Two META syncs on one stream: the first holds the callback thread while
// the stream is freed (by the test thread, or by the callback itself); the
// second, called next in the same dispatch, must not run after the free.
constexpr auto kHold = 200ms;
constexpr auto kLateCallLimit = 500ms;

struct HeldDispatch {
    bool free_inside = false; // the holding callback frees the stream itself
    std::atomic<bool> entered{false};
    std::atomic<bool> freeing{false}; // the test thread is about to free
    std::atomic<bool> returned{false};
    std::atomic<bool> freed{false}; // BASS_StreamFree has returned
    std::atomic<int> inside_free_result{-1};
    std::atomic<bool> called_after_free{false};
};

void CALLBACK HoldTheDispatch(HSYNC, DWORD channel, DWORD, void *user) {
    auto *dispatch = static_cast<HeldDispatch *>(user);
    if (dispatch->entered.exchange(true))
        return; // only the first call holds
    if (dispatch->free_inside) {
        dispatch->inside_free_result = BASS_StreamFree(channel);
        dispatch->freed = true;
    } else {
        waitUntil([&] { return dispatch->freeing.load(); }, 10s, 1ms);
        std::this_thread::sleep_for(kHold); // a slow callback: the free is under way meanwhile
    }
    dispatch->returned = true;
}

void CALLBACK NoteLateCall(HSYNC, DWORD, DWORD, void *user) {
    auto *dispatch = static_cast<HeldDispatch *>(user);
    if (dispatch->freed)
        dispatch->called_after_free = true;
}

TEST_F(SyncTest, NoSyncRunsAfterStreamFreeReturned) {
    // The states outlive the engine: a faulty engine may still call them.
    static HeldDispatch from_other_thread, from_callback;
    from_callback.free_inside = true;
    for (HeldDispatch *dispatch : {&from_other_thread, &from_callback}) {
        SCOPED_TRACE(dispatch->free_inside ? "freed by the callback" : "freed by another thread");
        const HSTREAM stream = Open(rig::FaultUrl("/meta-sequence?metaint=2000"));
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &HoldTheDispatch, dispatch), 0u);
        ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &NoteLateCall, dispatch), 0u);
        ASSERT_TRUE(Prebuffer(stream));
        ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
        ASSERT_TRUE(waitUntil([&] { return dispatch->entered.load(); }, 20s, 1ms)) << "no META sync";

        if (!dispatch->free_inside) {
            dispatch->freeing = true;
            const auto freeing = Clock::now();
            EXPECT_TRUE(BASS_StreamFree(stream)) << "error " << BASS_ErrorGetCode();
            const bool waited = dispatch->returned;
            dispatch->freed = true;
            EXPECT_TRUE(waited) << "BASS_StreamFree returned after " << SecondsBetween(freeing, Clock::now())
                                << " s while a callback of the stream was still running";
        }
        ASSERT_TRUE(waitUntil([&] { return dispatch->returned.load(); }, 10s, 1ms))
            << "the holding callback never returned";
        if (dispatch->free_inside) {
            EXPECT_EQ(dispatch->inside_free_result, TRUE);
        }
        EXPECT_FALSE(waitUntil([&] { return dispatch->called_after_free.load(); }, kLateCallLimit, 1ms))
            << "a sync of the freed stream ran after BASS_StreamFree returned";
        EXPECT_EQ(Position(stream, BASS_FILEPOS_END), kPositionError) << "the stream is still there";
    }
}

} // namespace
