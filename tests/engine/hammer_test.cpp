// Four threads call the C interface at once for a few seconds against the
// fault server: open, play, free, read tags and positions, set syncs, set
// the volume, and now and then free the whole engine and start it again;
// the download and sync callbacks call back in, freeing streams and the
// engine too. Nothing may hang or crash (the sanitizer builds also check
// for data races and memory errors), no call may fail with an error that
// stands for a caught exception, and every connection closes at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"

namespace {

constexpr int kThreads = 4;
constexpr auto kHammerTime = 5s;
// A thread that has not come back this long after the hammer time is stuck.
constexpr auto kStuckLimit = kHammerTime + std::chrono::milliseconds(kTestConnectTimeoutMs) + 20s;
// The fault server serves 32 connections at once.
constexpr size_t kMostStreams = 10;
// How rare the drastic steps are: one operation (or callback) in this many.
constexpr unsigned kStreamFreeOneIn = 40;
constexpr unsigned kDownloadFreesOneIn = 400;
constexpr unsigned kDownloadFreesAllOneIn = 2000;
constexpr unsigned kSyncFreesOneIn = 8;
constexpr auto kHammeredConnectionsCloseLimit = 15s;

const std::vector<std::string> kScenarios = {"meta-sequence", "mp3", "mp3-endless", "icy"};
// Half of the streams change their title every 2000 bytes, so that syncs run.
const std::vector<std::string> kPaths = {"/meta-sequence?metaint=2000", "/meta-sequence?metaint=2000", "/mp3",
                                         "/mp3-endless", "/icy"};

// The handles the threads share; any of them may be dead by the time it is used.
class StreamPool {
public:
    bool Add(HSTREAM stream) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (streams_.size() >= kMostStreams)
            return false;
        streams_.push_back(stream);
        return true;
    }
    bool Full() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return streams_.size() >= kMostStreams;
    }
    HSTREAM Pick(unsigned dice) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return streams_.empty() ? 0 : streams_[dice % streams_.size()];
    }
    HSTREAM Take(unsigned dice) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (streams_.empty())
            return 0;
        const size_t at = dice % streams_.size();
        const HSTREAM stream = streams_[at];
        streams_.erase(streams_.begin() + static_cast<long>(at));
        return stream;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        streams_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<HSTREAM> streams_;
};

struct Hammer {
    StreamPool pool;
    std::atomic<unsigned> download_calls{0};
    std::atomic<unsigned> sync_calls{0};
    std::atomic<unsigned> operations{0};
    std::atomic<unsigned> opened{0};
    std::atomic<unsigned> free_alls{0};
    std::mutex mutex;
    std::set<int> unexpected; // error codes that no call should give
};

Hammer hammer; // outlives every engine callback

void NoteUnexpected(int code) {
    std::lock_guard<std::mutex> lock(hammer.mutex);
    hammer.unexpected.insert(code);
}

// Reads the returned tag texts to their ends, both kept side by side as the
// player does, so a freed text shows under ASan.
void ReadTags(DWORD stream) {
    const char *meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
    const char *ogg = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
    volatile size_t length = meta ? std::strlen(meta) : 0;
    for (const std::string &comment : OggComments(ogg))
        length = length + comment.size();
    (void)length;
}

void CALLBACK OnSync(HSYNC, DWORD channel, DWORD, void *) {
    const unsigned call = ++hammer.sync_calls;
    ReadTags(channel);
    if (call % kSyncFreesOneIn == 0)
        BASS_StreamFree(channel);
}

void CALLBACK OnDownload(const void *, DWORD, void *) {
    const unsigned call = ++hammer.download_calls;
    if (call % kDownloadFreesAllOneIn == 0) {
        BASS_Free();
        ++hammer.free_alls;
    } else if (call % kDownloadFreesOneIn == 0) {
        BASS_StreamFree(hammer.pool.Take(call / kDownloadFreesOneIn));
    }
}

// frees_all_at: one BASS_Free at this moment at least, whatever the dice say.
void Pound(unsigned seed, Clock::time_point until, std::optional<Clock::time_point> frees_all_at) {
    std::mt19937 random(seed);
    while (Clock::now() < until) {
        if (frees_all_at && Clock::now() >= *frees_all_at) {
            frees_all_at.reset();
            BASS_Free();
            ++hammer.free_alls;
        }
        ++hammer.operations;
        const unsigned dice = random();
        switch (dice % 9) {
        case 0:
        case 1: {
            if (hammer.pool.Full())
                break;
            const std::string url = rig::FaultUrl(kPaths[(dice / 16) % kPaths.size()]);
            const DWORD flags =
                BASS_STREAM_BLOCK | BASS_STREAM_STATUS | ((dice / 128) % 2 ? BASS_STREAM_AUTOFREE : 0);
            const HSTREAM stream = BASS_StreamCreateURL(url.c_str(), 0, flags, &OnDownload, nullptr);
            if (stream == 0) {
                // Only a BASS_Free on another thread may stop a good stream's open.
                if (BASS_ErrorGetCode() != BASS_ERROR_INIT)
                    NoteUnexpected(BASS_ErrorGetCode());
                break;
            }
            ++hammer.opened;
            if (!hammer.pool.Add(stream))
                BASS_StreamFree(stream);
            break;
        }
        case 2:
            BASS_ChannelPlay(hammer.pool.Pick(dice / 16), FALSE);
            break;
        case 3:
            ReadTags(hammer.pool.Pick(dice / 16));
            break;
        case 4: {
            const DWORD types[] = {BASS_SYNC_META, BASS_SYNC_OGG_CHANGE, BASS_SYNC_END};
            BASS_ChannelSetSync(hammer.pool.Pick(dice / 16), types[(dice / 4096) % 3], 0, &OnSync, nullptr);
            break;
        }
        case 5:
            // Rarer than the rest, so that streams live long enough to be heard.
            if ((dice / 16) % kStreamFreeOneIn == 0)
                BASS_StreamFree(hammer.pool.Take(dice / 256));
            break;
        case 6: {
            const HSTREAM stream = hammer.pool.Pick(dice / 16);
            for (DWORD mode :
                 {BASS_FILEPOS_CURRENT, BASS_FILEPOS_DOWNLOAD, BASS_FILEPOS_END, BASS_FILEPOS_CONNECTED})
                BASS_StreamGetFilePosition(stream, mode);
            BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, static_cast<float>(dice % 100) / 100.0f);
            break;
        }
        case 7:
            // Free-alls per operation would depend on how fast a build runs:
            // they come from the download callbacks and the one at half time.
            ReadTags(hammer.pool.Pick(dice / 16));
            break;
        case 8:
            if (BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr)) {
                // A new engine: the old handles are dead.
                hammer.pool.Clear();
            } else if (BASS_ErrorGetCode() != BASS_ERROR_ALREADY) {
                NoteUnexpected(BASS_ErrorGetCode());
            }
            break;
        }
    }
}

class HammerTest : public EngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

TEST_F(HammerTest, FourThreadsAtOnceNeitherHangNorCrash) {
    const unsigned base_seed = std::random_device{}();
    RecordProperty("seed", std::to_string(base_seed));
    const auto until = Clock::now() + kHammerTime;
    std::vector<std::future<void>> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(
            std::async(std::launch::async, Pound, base_seed + static_cast<unsigned>(i), until,
                       i == 0 ? std::optional<Clock::time_point>(until - kHammerTime / 2) : std::nullopt));
    for (auto &thread : threads) {
        if (thread.wait_until(until + kStuckLimit) != std::future_status::ready) {
            std::fprintf(stderr, "a hammering thread is stuck inside the engine (seed %u)\n", base_seed);
            std::fflush(stderr);
            std::_Exit(1);
        }
        thread.get();
    }
    std::printf(
        "seed %u: %u operations, %u streams opened, %u free-alls, %u download and %u sync callbacks\n",
        base_seed, hammer.operations.load(), hammer.opened.load(), hammer.free_alls.load(),
        hammer.download_calls.load(), hammer.sync_calls.load());

    BASS_Free();
    initialised_ = false;
    {
        std::lock_guard<std::mutex> lock(hammer.mutex);
        EXPECT_TRUE(hammer.unexpected.empty())
            << "unexpected error code " << *hammer.unexpected.begin() << " (seed " << base_seed << ")";
    }
    EXPECT_GT(hammer.opened.load(), 0u) << "no stream was ever opened";
    for (const std::string &scenario : kScenarios) {
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto stats = rig::ReadFaultStats(scenario);
                return stats && stats->active == 0;
            },
            kHammeredConnectionsCloseLimit))
            << scenario << ": a connection stayed open after BASS_Free (seed " << base_seed << ")";
    }
    initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
    ASSERT_TRUE(initialised_) << "error " << BASS_ErrorGetCode();
    ConfigureAsPlayer(kTestConnectTimeoutMs);
    EXPECT_NE(Open(rig::FaultUrl("/mp3")), 0u)
        << "the engine is unusable after the hammer: error " << BASS_ErrorGetCode();
}

} // namespace
