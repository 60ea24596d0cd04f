// The C interface's bookkeeping: handles, per-thread error codes, the
// uninitialised engine, BASS_Free racing a connect, the download callback
// and the proxy setting.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"

namespace {

constexpr DWORD kUnknownHandle = 0x7fff1234;
// Numbers that were never a stream's handle: zero, and a few of every size.
constexpr HSTREAM kNeverHandedOut[] = {0, 12345, kUnknownHandle, 0xDEADBEEF};
// A call on another thread that takes longer is stuck inside the engine.
constexpr auto kCallLimit = 10s;

void CALLBACK IgnoreSync(HSYNC, DWORD, DWORD, void *) {}

// Every call that takes a stream handle, made on a handle that is not a
// live stream: each must fail and report BASS_ERROR_HANDLE.
void ExpectEveryCallRejects(HSTREAM handle) {
    SCOPED_TRACE("handle " + std::to_string(handle));
    EXPECT_FALSE(BASS_StreamFree(handle));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    for (DWORD mode : {BASS_FILEPOS_DOWNLOAD, BASS_FILEPOS_END, BASS_FILEPOS_CONNECTED}) {
        EXPECT_EQ(BASS_StreamGetFilePosition(handle, mode), kPositionError) << "mode " << mode;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << "mode " << mode;
    }
    EXPECT_FALSE(BASS_ChannelPlay(handle, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 1.0f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelSetSync(handle, BASS_SYNC_END, 0, &IgnoreSync, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetTags(handle, BASS_TAG_META), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A second caller of the C interface, on one thread of its own for its
// whole life, so that the error code one call leaves is there for the next.
class CallerThread {
public:
    CallerThread() : thread_([this] { Serve(); }) {}
    ~CallerThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    CallerThread(const CallerThread &) = delete;
    CallerThread &operator=(const CallerThread &) = delete;

    // Runs call on the thread and returns what it returned.
    int Run(std::function<int()> call) {
        std::packaged_task<int()> task(std::move(call));
        auto result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = std::move(task);
        }
        wake_.notify_all();
        if (result.wait_for(kCallLimit) != std::future_status::ready) {
            // Nothing can be cleaned up with a call stuck inside the engine.
            std::fprintf(stderr, "a call on the second thread never returned\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        return result.get();
    }

private:
    void Serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || task_.valid(); });
            if (!task_.valid())
                return;
            auto task = std::move(task_);
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::packaged_task<int()> task_;
    bool stopping_ = false;
    std::thread thread_; // last: it starts once the members it uses are there
};

int FailWithUnknownHandle() {
    BASS_StreamFree(kUnknownHandle);
    return BASS_ErrorGetCode();
}

int SucceedWithConfig() {
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTestConnectTimeoutMs));
    return BASS_ErrorGetCode();
}

class ApiTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

// Calls on zero, on numbers never handed out and on freed streams fail
// with BASS_ERROR_HANDLE, and a freed stream's handle is never handed out
// again: a stale handle cannot reach a newer stream.
TEST_F(ApiTest, HandlesAreCheckedAndNeverReused) {
    for (HSTREAM handle : kNeverHandedOut)
        ExpectEveryCallRejects(handle);
    std::set<HSTREAM> seen;
    HSTREAM previous = 0;
    for (int round = 0; round < 4; ++round) {
        const HSTREAM stream = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK);
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        EXPECT_TRUE(seen.insert(stream).second) << "handle " << stream << " handed out twice";
        if (previous != 0) {
            // A stale handle must not touch the newer stream.
            ExpectEveryCallRejects(previous);
            EXPECT_NE(Position(stream, BASS_FILEPOS_END), kPositionError) << "the newer stream died";
        }
        EXPECT_TRUE(BASS_StreamFree(stream));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
        ExpectEveryCallRejects(stream); // includes the double free
        previous = stream;
    }
}

// Each thread reads the code its own last call left: neither a failure nor
// a success on another thread changes it, and reading it changes nothing.
TEST_F(ApiTest, ErrorCodesAreKeptPerThread) {
    CallerThread other;
    EXPECT_EQ(other.Run(FailWithUnknownHandle), BASS_ERROR_HANDLE);

    EXPECT_EQ(Open(rig::FaultUrl("/status-404")), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(other.Run(BASS_ErrorGetCode), BASS_ERROR_HANDLE) << "this thread's failure reached the other";

    EXPECT_EQ(other.Run(SucceedWithConfig), BASS_OK);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN) << "the other thread's success reached this one";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN) << "reading the code changed it";

    EXPECT_EQ(other.Run(FailWithUnknownHandle), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTestConnectTimeoutMs));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK) << "a success kept the code of the failure before it";
    EXPECT_EQ(other.Run(BASS_ErrorGetCode), BASS_ERROR_HANDLE) << "this thread's success reached the other";
}

TEST_F(ApiTest, OpenBeforeInitFailsWithInitError) {
    BASS_Free();
    initialised_ = false;
    EXPECT_EQ(Open(rig::FaultUrl("/mp3")), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST_F(ApiTest, InitTwiceIsRefusedAndFreeAllowsInitAgain) {
    EXPECT_FALSE(BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    const HSTREAM before = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK);
    ASSERT_NE(before, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_Free());
    ExpectEveryCallRejects(before);
    initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
    EXPECT_TRUE(initialised_);
    const HSTREAM after = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK);
    EXPECT_NE(after, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_NE(after, before) << "a handle came back after BASS_Free";
    ExpectEveryCallRejects(before);
}

TEST_F(ApiTest, FreeStopsAConnectRunningOnAnotherThread) {
    // The connect blocks: the server never answers, and the time-out is the
    // player's 30 s. BASS_Free must end it at once, and the open fails as one
    // without an engine does.
    ConfigureAsPlayer(30000);
    for (const char *scenario : {"stall-before-headers", "stall-after-headers"}) {
        SCOPED_TRACE(scenario);
        const auto before = rig::ReadFaultStats(scenario);
        ASSERT_TRUE(before.has_value());
        auto opening = std::async(std::launch::async, [scenario] {
            const HSTREAM stream = BASS_StreamCreateURL(rig::FaultUrl(std::string("/") + scenario).c_str(), 0,
                                                        kPlayerFlags, nullptr, nullptr);
            return std::make_pair(stream, BASS_ErrorGetCode());
        });
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto now = rig::ReadFaultStats(scenario);
                return now && now->requests > before->requests && now->active > 0;
            },
            10s))
            << "the connect never reached the server";
        std::this_thread::sleep_for(300ms); // well inside the blocking call now

        const auto freeing = Clock::now();
        EXPECT_TRUE(BASS_Free());
        const double free_s = SecondsBetween(freeing, Clock::now());
        ASSERT_EQ(opening.wait_for(5s), std::future_status::ready) << "the connect did not end";
        const double open_s = SecondsBetween(freeing, Clock::now());
        const auto [stream, code] = opening.get();
        EXPECT_EQ(stream, 0u);
        EXPECT_EQ(code, BASS_ERROR_INIT);
        EXPECT_LT(free_s, 2.0) << "BASS_Free waited for the connect";
        EXPECT_LT(open_s, 2.0) << "the connect outlived BASS_Free by " << open_s << " s";
        EXPECT_TRUE(waitUntil([&] { return rig::ReadFaultStats(scenario)->active == 0; }, 5s))
            << "the connection to the server stayed open";

        ASSERT_TRUE(BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr));
        ConfigureAsPlayer(30000);
    }
}

TEST_F(ApiTest, DownloadCallbackGetsHeadersThenDataThenEnd) {
    const HSTREAM stream = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK | BASS_STREAM_STATUS);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_TRUE(waitUntil([&] { return downloads_.SawEnd(); }, 20s)) << "no end-of-download call";

    const auto headers = downloads_.Headers();
    ASSERT_FALSE(headers.empty()) << "no header lines with BASS_STREAM_STATUS";
    EXPECT_EQ(headers.front().rfind("HTTP/1.0 200", 0), 0u) << headers.front();
    bool saw_type = false;
    for (const auto &line : headers)
        saw_type |= line == "Content-Type: audio/mpeg";
    EXPECT_TRUE(saw_type) << "the Content-Type line is missing";
    EXPECT_GT(downloads_.DataBytes(), 40000) << "the downloaded bytes did not reach the callback";
    EXPECT_TRUE(BASS_StreamFree(stream));
}

TEST_F(ApiTest, SendsIcyMetadataRequest) {
    const HSTREAM stream = Open(rig::FaultUrl("/mp3"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    const auto stats = rig::ReadFaultStats("mp3");
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->LastHeader("icy-metadata"), "1") << stats->raw;
    BASS_StreamFree(stream);
}

// With BASS_CONFIG_NET_PROXY null the engine connects directly, whatever
// proxy the environment names: the request comes to the server itself.
TEST_F(ApiTest, NullProxyMeansDirectEvenWithProxyEnvironment) {
    BASS_Free();
    initialised_ = false;
    const std::string nowhere = "http://127.0.0.1:9"; // the discard port: nothing listens
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        rig::platform::SetEnvironment(name, nowhere.c_str());
    rig::platform::SetEnvironment("no_proxy", nullptr);
    rig::platform::SetEnvironment("NO_PROXY", nullptr);
    initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
    ASSERT_TRUE(initialised_);
    ConfigureAsPlayer(kTestConnectTimeoutMs);
    const auto before = rig::ReadFaultStats("mp3");
    const HSTREAM stream = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK);
    const int code = BASS_ErrorGetCode();
    const auto after = rig::ReadFaultStats("mp3");
    if (stream)
        BASS_StreamFree(stream);
    BASS_Free();
    initialised_ = false;
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        rig::platform::SetEnvironment(name, nullptr);
    EXPECT_NE(stream, 0u) << "went through the environment's proxy: error " << code;
    ASSERT_TRUE(before.has_value() && after.has_value()) << "the fault server does not answer";
    EXPECT_EQ(after->requests, before->requests + 1) << "the request did not come to the server directly";
}

} // namespace
