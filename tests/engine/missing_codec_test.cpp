// A build without the FFmpeg module (the Windows one) plays MPEG audio only:
// a stream in another format fails to open with BASS_ERROR_CODEC, promptly
// and with its connection closed, whatever its Content-Type says, and an MP3
// stream still plays after it.
#include <iomanip>
#include <iostream>
#include <sstream>

#include "engine_fixture.h"
#include "fault_stats.h"
#include "rig_client.h"
#include "test_platform.h"

namespace {

// Far below the tests' connect time-out: the first bytes decide.
constexpr double kNoCodecFailsWithinS = 3.0;

struct OtherFormat {
    const char *name;
    const char *path;     // fault-server path
    const char *scenario; // its /_stats name
};

std::ostream &operator<<(std::ostream &out, const OtherFormat &f) { return out << f.name; }

class MissingCodecTest : public EngineTest, public ::testing::WithParamInterface<OtherFormat> {
protected:
    void SetUp() override {
        if (rig::platform::HasFfmpegModule())
            GTEST_SKIP()
                << "this build has the FFmpeg module (audio.without_ffmpeg_module covers its absence)";
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
    }
};

TEST_P(MissingCodecTest, OtherFormatsFailWithCodecError) {
    const OtherFormat &format = GetParam();
    const auto asked = Clock::now();
    const HSTREAM stream = Open(rig::FaultUrl(format.path));
    const int code = BASS_ErrorGetCode();
    const double open_s = SecondsBetween(asked, Clock::now());
    std::cout << std::fixed << std::setprecision(2) << "[ codec ] " << format.name << ": open " << open_s
              << " s, error " << code << "\n";
    if (stream != 0)
        BASS_StreamFree(stream);
    EXPECT_EQ(stream, 0u) << format.name << " opened without a decoder for it";
    EXPECT_EQ(code, BASS_ERROR_CODEC);
    EXPECT_LT(open_s, kNoCodecFailsWithinS);
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto stats = rig::ReadFaultStats(format.scenario);
            return stats && stats->active == 0;
        },
        5s))
        << "the connection of " << format.name << " stayed open";

    const HSTREAM mp3 = OpenAndPlay(rig::FaultUrl("/mp3"));
    EXPECT_NE(mp3, 0u) << "MP3 no longer plays after " << format.name;
    if (mp3 != 0) {
        EXPECT_TRUE(BASS_StreamFree(mp3));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fault, MissingCodecTest,
    ::testing::Values(OtherFormat{"OggVorbis", "/ogg", "ogg"},
                      OtherFormat{"OggAsMpeg", "/ogg-as-mpeg", "ogg-as-mpeg"},
                      OtherFormat{"AacAsAacp", "/relabelled?body=aac&type=audio/aacp&kbps=128", "relabelled"},
                      OtherFormat{"AacAsMpeg", "/relabelled?body=aac&type=audio/mpeg&kbps=128",
                                  "relabelled"}),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
