// How long a live stream prebuffers as the player does it (BASS_FILEPOS_
// DOWNLOAD above 75 % of BASS_FILEPOS_END, looked at every 50 ms) when it
// declares far more than it sends: an icy-br header five times too high, and
// the station's Ogg Vorbis, whose nominal bitrate is several times what a
// tone needs. The buffer is meant to hold 5 s of audio, so playback should
// start after about 3.75 s, not after the 15-27 s that filling a buffer
// sized for the declared bitrate takes. A stream that declares its bitrate
// right keeps the buffer it declared.
#include <cmath>
#include <sstream>

#include "engine_fixture.h"
#include "rig_client.h"

namespace {

// 75 % of the 5 s the buffer is meant to hold.
constexpr double kIntendedPrebufferSeconds = 3.75;
constexpr double kAllowedSeconds = 1.5 * kIntendedPrebufferSeconds;
// The fault server's MP3 is 128 kbit/s, sent in real time.
constexpr double kFaultMp3BytesPerSecond = 128000.0 / 8.0;

struct PrebufferWatch {
    bool filled = false;
    double seconds = 0; // from the open's start until above 75 %
    int endChanges = 0; // while the player would be looking
    QWORD firstEnd = 0;
    QWORD lastEnd = 0;
    bool progressFell = false;

    std::string Describe() const {
        std::ostringstream out;
        out << "filled " << filled << " after " << seconds << " s, END " << firstEnd << " -> " << lastEnd
            << " (" << endChanges << " changes)";
        return out.str();
    }
};

// The player's prebuffer loop, which also notes how END moved meanwhile.
PrebufferWatch WatchPrebuffer(HSTREAM stream, Clock::time_point opened, std::chrono::seconds limit) {
    PrebufferWatch watch;
    double lastProgress = -1;
    waitUntil(
        [&] {
            const QWORD downloaded = Position(stream, BASS_FILEPOS_DOWNLOAD);
            const QWORD end = Position(stream, BASS_FILEPOS_END);
            if (downloaded == kPositionError || end == kPositionError || end == 0)
                return true;
            if (watch.firstEnd == 0)
                watch.firstEnd = end;
            else if (end != watch.lastEnd)
                ++watch.endChanges;
            watch.lastEnd = end;
            const double progress = std::floor(static_cast<double>(downloaded) * 1000.0 / end + 0.5);
            watch.progressFell = watch.progressFell || progress < lastProgress;
            lastProgress = progress;
            if (progress <= kPrebufferThreshold)
                return false;
            watch.filled = true;
            watch.seconds = SecondsBetween(opened, Clock::now());
            return true;
        },
        limit, 50ms);
    return watch;
}

class PrebufferTimeTest : public EngineTest {
protected:
    PrebufferWatch OpenAndWatch(const std::string &url) {
        const Clock::time_point started = Clock::now();
        const HSTREAM stream = Open(url);
        EXPECT_NE(stream, 0u) << url << ": error " << BASS_ErrorGetCode();
        if (stream == 0)
            return {};
        const PrebufferWatch watch = WatchPrebuffer(stream, started, 40s);
        std::cout << "[ figures  ] " << url << ": " << watch.Describe() << std::endl;
        EXPECT_TRUE(watch.filled) << watch.Describe();
        // A smaller END only ever raises the percentage the player shows, and
        // changes once at most.
        EXPECT_FALSE(watch.progressFell) << watch.Describe();
        EXPECT_LE(watch.endChanges, 1) << watch.Describe();
        return watch;
    }
};

struct FaultCase {
    const char *name;
    const char *path;
    bool declaredRight;
};

class PrebufferTime : public PrebufferTimeTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        PrebufferTimeTest::SetUp();
    }
};

TEST_P(PrebufferTime, StartsNearTheIntendedTime) {
    const FaultCase &c = GetParam();
    const PrebufferWatch watch = OpenAndWatch(rig::FaultUrl(c.path));
    EXPECT_LE(watch.seconds, kAllowedSeconds) << watch.Describe();
    if (c.declaredRight) {
        EXPECT_EQ(watch.endChanges, 0) << watch.Describe();
        return;
    }
    // Still 5 s of the real rate (within the measurement's error), which
    // rides out a network freeze as the declared size would have.
    EXPECT_GE(static_cast<double>(watch.lastEnd), 0.9 * 5.0 * kFaultMp3BytesPerSecond) << watch.Describe();
    EXPECT_LT(watch.lastEnd, watch.firstEnd) << watch.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Live, PrebufferTime,
    ::testing::Values(FaultCase{"IcyBrFiveTimesTooHigh", "/icy-br-overstated?burst=0", false},
                      FaultCase{"IcyBrFiveTimesTooHighAfterABurst", "/icy-br-overstated?burst=65535", false},
                      FaultCase{"IcyBrRight", "/icy-br-overstated?br=128", true}),
    [](const ::testing::TestParamInfo<FaultCase> &param) { return std::string(param.param.name); });

class StationPrebufferTime : public PrebufferTimeTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveStation(), "the local station");
        PrebufferTimeTest::SetUp();
    }
};

// The station's Ogg Vorbis tone (quality 5, nominal 160 kbit/s) sends about
// a sixth of that, in one page a second: the buffer fills in steps of a
// second, which the bound allows for.
TEST_F(StationPrebufferTime, OggVorbisBelowItsNominalBitrateStartsNearTheIntendedTime) {
    constexpr double kOnePageSeconds = 1.0;
    const PrebufferWatch watch = OpenAndWatch(rig::StationUrl("/ogg"));
    EXPECT_LE(watch.seconds, kAllowedSeconds + kOnePageSeconds) << watch.Describe();
}

} // namespace
