/*
 * Decides whether the running GoogleTest test is left out on Windows, and with what message.
 * SkipReasonOnThisPlatform builds the test's full name and walks a constant table of patterns and
 * reasons. NameMatches does the comparison, and the first row that matches supplies the reason. On
 * other platforms the table is not consulted.
 */
#include "platform_skips.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace rig {
namespace {

struct PlatformSkip {
    const char *pattern;
    const char *reason;
};

constexpr const char *kNoFfmpegModule =
    "Ogg, AAC, Opus and FLAC need the FFmpeg module, which the Windows build has not "
    "(MissingCodecTest checks that they fail with BASS_ERROR_CODEC)";

// Tests that are not even built for Windows (see CMakeLists.txt) are not
// listed: ThreadLimit* (fork, setrlimit) and Stall/PacedStation.* (tinyproxy
// and the libcurl module).
constexpr PlatformSkip kWindowsSkips[] = {
    {"StationTest.Ogg*", kNoFfmpegModule},
    {"StationTest.ChainedOgg*", kNoFfmpegModule},
    {"StationPrebufferTime.OggVorbis*", kNoFfmpegModule},
    {"OggDamageTest.*", kNoFfmpegModule},
    {"StationLiquidsoapChainTest.*", kNoFfmpegModule},
    {"OutputTest.ChainedOgg*", kNoFfmpegModule},
    {"Output/MarkedOutputTest.*/Ogg", kNoFfmpegModule},
    {"Fault/BadInputTest.*/ogg", kNoFfmpegModule},
    {"Fault/BadInputTest.*/ogg_as_mpeg", kNoFfmpegModule},
    {"Labels/FormatLabelTest.*/aac_*", kNoFfmpegModule},
    {"Labels/FormatLabelTest.*/ogg_*", kNoFfmpegModule},
    {"Servers/*", "real servers in Ogg, AAC, Opus and FLAC need the FFmpeg module, and nginx and MPD "
                  "are started for the Linux run only"},
    {"OutputTest.NetworkFreezeIsNotHeard", "drops packets with nftables in a network namespace of the "
                                           "test's own: Linux only"},
    {"OutputTest.DownloadReadsInBatchesWhilePlaying", "counts the download thread's wake-ups in "
                                                      "/proc/self/task: Linux only"},
    {"Output/OutputReattachTest.*", "judges the PulseAudio output's return after its sound server was "
                                    "killed; the Windows output is WASAPI, through Wine's winepulse"},
};

} // namespace

bool NameMatches(const std::string &pattern, const std::string &name) {
    // Greedy match with backtracking to the last '*'.
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where
        // the name has a '*' too. It first stands for nothing; resume remembers where its run
        // began.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            // The last '*' takes one more character and the rest of the pattern is tried again.
            // With "a*b" and "acb", 'c' fails against 'b', so resume goes from 1 to 2 and 'b' then
            // matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<std::string> SkipReasonOnThisPlatform() {
    if (!platform::OnWindows())
        return std::nullopt;
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // GoogleTest gives null when no test is running.
    if (!test)
        return std::nullopt;
    // For a parameterized test the suite name already carries the instantiation prefix and the
    // test name the parameter, as in
    // "Servers/RealServerTest.PlaysTheToneCleanWithItsTitles/IcecastOggOpus".
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (const PlatformSkip &skip : kWindowsSkips)
        if (NameMatches(skip.pattern, name))
            return "not on Windows: " + std::string(skip.reason);
    return std::nullopt;
}

} // namespace rig
