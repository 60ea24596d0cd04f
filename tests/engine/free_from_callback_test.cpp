// Freeing from inside a download callback, which runs on the stream's own
// download thread: BASS_Free there, and BASS_StreamFree of the calling
// stream racing a BASS_Free on another thread. Neither may end the process
// (a thread joining itself), and every stream's connection still closes.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"

namespace {

constexpr auto kCallbackLimit = 20s;
constexpr auto kConnectionsCloseLimit = 10s;
// The race of the free from the callback against BASS_Free: rounds, and
// the time they may take at most.
constexpr int kRaceRounds = 120;
constexpr auto kRaceTimeLimit = 25s;
constexpr auto kRendezvousLimit = 5s;
// Each round starts one side later than the other by up to this much, in
// steps of kRaceStep, so some round hits the moment where the two frees
// cross.
constexpr auto kRaceStep = 2us;
constexpr int kRaceSteps = 20;
const char kEndless[] = "mp3-endless";

std::string EndlessUrl() { return rig::FaultUrl(std::string("/") + kEndless); }

bool NoConnectionLeft() {
    return waitUntil(
        [] {
            const auto stats = rig::ReadFaultStats(kEndless);
            return stats && stats->active == 0;
        },
        kConnectionsCloseLimit);
}

// A callback stuck inside the engine leaves nothing to clean up with: end
// the program instead of hanging in the next BASS_Free.
template <typename T> T GetOrExit(std::future<T> &result, const char *what) {
    if (result.wait_for(kCallbackLimit) != std::future_status::ready) {
        std::fprintf(stderr, "%s never returned\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return result.get();
}

class FreeFromCallbackTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

struct FreeAllOnData {
    std::atomic<bool> armed{false};
    std::atomic<bool> done{false};
    std::promise<std::pair<BOOL, int>> result;
};

void CALLBACK CallFreeOnData(const void *buffer, DWORD length, void *user) {
    auto *state = static_cast<FreeAllOnData *>(user);
    if (buffer == nullptr || length == 0 || !state->armed || state->done.exchange(true))
        return;
    const BOOL freed = BASS_Free();
    state->result.set_value({freed, BASS_ErrorGetCode()});
}

TEST_F(FreeFromCallbackTest, FreeAllFromADownloadCallbackStopsEveryStream) {
    static FreeAllOnData state; // outlives the engine's last callback
    const HSTREAM bystander = Open(EndlessUrl(), BASS_STREAM_BLOCK);
    ASSERT_NE(bystander, 0u) << "error " << BASS_ErrorGetCode();
    const HSTREAM caller =
        BASS_StreamCreateURL(EndlessUrl().c_str(), 0, BASS_STREAM_BLOCK, &CallFreeOnData, &state);
    ASSERT_NE(caller, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(caller, FALSE)); // data keeps coming while it plays
    state.armed = true;

    auto result = state.result.get_future();
    const auto [freed, code] = GetOrExit(result, "BASS_Free called from a download callback");
    initialised_ = false;
    EXPECT_TRUE(freed) << "error " << code;
    EXPECT_EQ(code, BASS_OK);
    for (HSTREAM stream : {bystander, caller}) {
        EXPECT_EQ(Position(stream, BASS_FILEPOS_END), kPositionError)
            << "stream " << stream << " outlived BASS_Free";
    }
    EXPECT_TRUE(NoConnectionLeft()) << "a stream kept its connection after BASS_Free";

    initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
    ASSERT_TRUE(initialised_) << "error " << BASS_ErrorGetCode();
    ConfigureAsPlayer(kTestConnectTimeoutMs);
    const HSTREAM next = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK);
    EXPECT_NE(next, 0u) << "the engine is stuck after BASS_Free from a callback: error "
                        << BASS_ErrorGetCode();
}

// One round of the race: the download callback frees its own stream at the
// moment the test thread calls BASS_Free.
void SpinFor(std::chrono::nanoseconds pause) {
    const auto until = Clock::now() + pause;
    while (Clock::now() < until) {
    }
}

struct FreeOwnOnData {
    std::chrono::nanoseconds callback_delay{0};
    std::atomic<HSTREAM> stream{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::atomic<int> free_code{-2};
};

void CALLBACK FreeOwnStreamOnData(const void *buffer, DWORD length, void *user) {
    auto *state = static_cast<FreeOwnOnData *>(user);
    if (buffer == nullptr || length == 0 || !state->armed || state->done.exchange(true))
        return;
    state->inside = true;
    const auto limit = Clock::now() + kRendezvousLimit;
    while (!state->go && Clock::now() < limit)
        std::this_thread::yield();
    SpinFor(state->callback_delay);
    BASS_StreamFree(state->stream);
    state->free_code = BASS_ErrorGetCode();
}

TEST_F(FreeFromCallbackTest, CallbackFreeingItsStreamRacesFreeAll) {
    // Rounds are kept in a static array: the engine may still call a round's
    // callback while its stream's teardown finishes on an engine thread.
    static FreeOwnOnData rounds[kRaceRounds];
    const auto deadline = Clock::now() + kRaceTimeLimit;
    int played = 0;
    for (FreeOwnOnData &round : rounds) {
        if (Clock::now() > deadline)
            break;
        SCOPED_TRACE("round " + std::to_string(played));
        const int offset = played % (2 * kRaceSteps) - kRaceSteps; // < 0: BASS_Free comes later
        round.callback_delay = offset > 0 ? offset * kRaceStep : 0us;
        const std::chrono::nanoseconds free_delay = offset < 0 ? -offset * kRaceStep : 0us;
        const HSTREAM stream =
            BASS_StreamCreateURL(EndlessUrl().c_str(), 0, BASS_STREAM_BLOCK, &FreeOwnStreamOnData, &round);
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        round.stream = stream;
        ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
        round.armed = true;
        ASSERT_TRUE(waitUntil([&] { return round.inside.load(); }, kRendezvousLimit, 1ms))
            << "the download callback was not called";
        round.go = true;
        SpinFor(free_delay);
        EXPECT_TRUE(BASS_Free()) << "error " << BASS_ErrorGetCode();
        initialised_ = false;
        ASSERT_TRUE(waitUntil([&] { return round.free_code != -2; }, kCallbackLimit, 1ms))
            << "BASS_StreamFree in the download callback never returned";
        // Whichever free came first took the stream; the other found no handle
        // or no engine.
        const int code = round.free_code;
        EXPECT_TRUE(code == BASS_OK || code == BASS_ERROR_HANDLE || code == BASS_ERROR_INIT) << code;
        ++played;
        initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
        ASSERT_TRUE(initialised_) << "error " << BASS_ErrorGetCode();
        ConfigureAsPlayer(kTestConnectTimeoutMs);
    }
    EXPECT_GE(played, 10) << "too few rounds to show anything";
    EXPECT_TRUE(NoConnectionLeft()) << "a freed stream kept its connection";
}

// A stream freed from its own download callback finishes stopping on an
// engine thread; a BASS_Free on another thread still returns only when its
// download callback can no longer be called.
constexpr auto kCallbackHold = 300ms;

struct FreeOwnThenHold {
    std::atomic<HSTREAM> stream{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    std::atomic<bool> free_all_returned{false};
    std::atomic<bool> called_after_free_all{false};
};

void CALLBACK FreeOwnThenHoldOnData(const void *buffer, DWORD length, void *user) {
    auto *state = static_cast<FreeOwnThenHold *>(user);
    if (state->free_all_returned)
        state->called_after_free_all = true;
    if (buffer == nullptr || length == 0 || !state->armed || state->done.exchange(true))
        return;
    BASS_StreamFree(state->stream);
    state->freed = true;
    std::this_thread::sleep_for(kCallbackHold); // a slow callback: BASS_Free is called meanwhile
}

TEST_F(FreeFromCallbackTest, FreeAllWaitsForAStreamFreedFromItsCallback) {
    static FreeOwnThenHold state; // outlives the engine's last callback
    const HSTREAM stream =
        BASS_StreamCreateURL(EndlessUrl().c_str(), 0, BASS_STREAM_BLOCK, &FreeOwnThenHoldOnData, &state);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    state.stream = stream;
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    state.armed = true;
    ASSERT_TRUE(waitUntil([&] { return state.freed.load(); }, kCallbackLimit, 1ms)) << "no download callback";
    EXPECT_TRUE(BASS_Free()) << "error " << BASS_ErrorGetCode();
    initialised_ = false;
    state.free_all_returned = true;
    EXPECT_TRUE(NoConnectionLeft()) << "the freed stream kept its connection";
    EXPECT_FALSE(state.called_after_free_all) << "a download callback ran after BASS_Free returned";
}

} // namespace
