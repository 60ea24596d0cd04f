// The C interface's bookkeeping: handles, per-thread error codes, the
// uninitialised engine, BASS_Free racing a connect, the download callback
// and the proxy setting.
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"

namespace {

constexpr DWORD kUnknownHandle = 0x7fff1234;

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
  EXPECT_EQ(BASS_ChannelSetSync(handle, BASS_SYNC_END, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ChannelGetTags(handle, BASS_TAG_META), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// After BASS_Free the engine is not initialised: calls fail, with the
// handle error or the init error.
void ExpectEveryCallRejectsAfterFree(HSTREAM handle) {
  EXPECT_FALSE(BASS_StreamFree(handle));
  const int code = BASS_ErrorGetCode();
  EXPECT_TRUE(code == BASS_ERROR_HANDLE || code == BASS_ERROR_INIT) << code;
  EXPECT_EQ(BASS_StreamGetFilePosition(handle, BASS_FILEPOS_END), kPositionError);
}

class ApiTest : public EngineTest {
 protected:
  void SetUp() override {
    REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
    EngineTest::SetUp();
  }
};

TEST_F(ApiTest, CallsOnZeroOrUnknownHandleFailWithHandleError) {
  ExpectEveryCallRejects(0);
  ExpectEveryCallRejects(kUnknownHandle);
}

TEST_F(ApiTest, FreedHandleIsDeadAndNeverReused) {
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
    ExpectEveryCallRejects(stream);  // includes the double free
    previous = stream;
  }
}

TEST_F(ApiTest, ErrorCodesAreKeptPerThread) {
  // Thread A fails with a handle error, then thread B fails differently;
  // each still reads its own code afterwards.
  std::promise<void> a_failed, b_failed;
  std::promise<int> a_code;
  std::thread a([&] {
    BASS_StreamFree(kUnknownHandle);
    a_failed.set_value();
    b_failed.get_future().wait();
    a_code.set_value(BASS_ErrorGetCode());
  });
  a_failed.get_future().wait();
  const HSTREAM refused = BASS_StreamCreateURL(rig::FaultUrl("/status-404").c_str(), 0,
                                               kPlayerFlags, nullptr, nullptr);
  const int b_code = BASS_ErrorGetCode();
  b_failed.set_value();
  const int a_result = a_code.get_future().get();
  a.join();
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(a_result, BASS_ERROR_HANDLE);
  EXPECT_NE(b_code, BASS_OK);
  EXPECT_NE(b_code, BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ErrorGetCode(), b_code) << "reading the code must not change it";

  // A later success on this thread resets its code, not the other's.
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTestConnectTimeoutMs));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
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
  ExpectEveryCallRejectsAfterFree(before);
  initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
  EXPECT_TRUE(initialised_);
  const HSTREAM after = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK);
  EXPECT_NE(after, 0u) << "error " << BASS_ErrorGetCode();
  EXPECT_NE(after, before) << "a handle came back after BASS_Free";
  ExpectEveryCallRejects(before);
}

TEST_F(ApiTest, FreeStopsAConnectRunningOnAnotherThread) {
  // The connect blocks: the server never answers, and the time-out is the
  // player's 30 s. BASS_Free must end it at once.
  ConfigureAsPlayer(30000);
  for (const char *scenario : {"stall-before-headers", "stall-after-headers"}) {
    SCOPED_TRACE(scenario);
    const auto before = rig::ReadFaultStats(scenario);
    ASSERT_TRUE(before.has_value());
    auto opening = std::async(std::launch::async, [scenario] {
      const HSTREAM stream = BASS_StreamCreateURL(rig::FaultUrl(std::string("/") + scenario).c_str(),
                                                  0, kPlayerFlags, nullptr, nullptr);
      return std::make_pair(stream, BASS_ErrorGetCode());
    });
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto now = rig::ReadFaultStats(scenario);
          return now && now->requests > before->requests && now->active > 0;
        },
        10s))
        << "the connect never reached the server";
    std::this_thread::sleep_for(300ms);  // well inside the blocking call now

    const auto freeing = Clock::now();
    EXPECT_TRUE(BASS_Free());
    const double free_s = SecondsBetween(freeing, Clock::now());
    ASSERT_EQ(opening.wait_for(5s), std::future_status::ready) << "the connect did not end";
    const double open_s = SecondsBetween(freeing, Clock::now());
    const auto [stream, code] = opening.get();
    EXPECT_EQ(stream, 0u);
    EXPECT_NE(code, BASS_OK);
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
  for (const auto &line : headers) saw_type |= line == "Content-Type: audio/mpeg";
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
// proxy the environment names.
TEST_F(ApiTest, NullProxyMeansDirectEvenWithProxyEnvironment) {
  BASS_Free();
  initialised_ = false;
  const std::string nowhere = "http://127.0.0.1:9";  // the discard port: nothing listens
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
    setenv(name, nowhere.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
  ASSERT_TRUE(initialised_);
  ConfigureAsPlayer(kTestConnectTimeoutMs);
  const HSTREAM stream = Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK);
  const int code = BASS_ErrorGetCode();
  if (stream) BASS_StreamFree(stream);
  BASS_Free();
  initialised_ = false;
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
    unsetenv(name);
  EXPECT_NE(stream, 0u) << "went through the environment's proxy: error " << code;
}

}  // namespace
