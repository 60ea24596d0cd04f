// The common ground of the engine tests: the engine initialised on the
// no-sound device and configured as the player configures it, and helpers
// that open, prebuffer and watch streams with bounded waits.
#pragma once

#include <bass.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform_skips.h"
#include "sync_log.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using lumenaudio::test::waitUntil;

// What the player passes to BASS_StreamCreateURL.
constexpr DWORD kPlayerFlags = BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE;
constexpr DWORD kNoSoundDevice = 0;
constexpr int kDefaultDevice = -1;
constexpr DWORD kOutputRate = 44100;
// The tests' connect time-out: long enough for a loaded machine, short
// enough that a test waiting it out stays quick.
constexpr DWORD kTestConnectTimeoutMs = 8000;
constexpr QWORD kPositionError = static_cast<QWORD>(-1);
// Playback starts above 75.0 % of the download buffer, in tenths of a percent.
constexpr double kPrebufferThreshold = 750.0;
// Bytes per second of the station's 256 kbit/s MP3 mount.
constexpr double kStationMp3BytesPerSecond = 256000.0 / 8.0;
// The tone the rig's station and fault server send.
constexpr double kToneHz = 440.0;
// Bytes per second of the rig's recording of the null sink (s16le stereo).
constexpr double kRecordBytesPerSecond = 44100.0 * 2 * 2;

// The player's network configuration, with the given connect time-out.
void ConfigureAsPlayer(DWORD connect_timeout_ms);

// Records what the engine hands to a stream's download callback.
class DownloadLog {
public:
    static void CALLBACK OnDownload(const void *buffer, DWORD length, void *user);

    // The header lines of the first call (NUL-separated list), if any.
    std::vector<std::string> Headers() const;
    long long DataBytes() const;
    bool SawEnd() const; // a call with length 0 and no buffer
    int Calls() const;

private:
    mutable std::mutex mutex_;
    int calls_ = 0;
    std::vector<std::string> headers_;
    long long data_bytes_ = 0;
    bool saw_end_ = false;
};

double SecondsBetween(Clock::time_point from, Clock::time_point to);
// Seconds of the monotonic clock at that moment, as the engine's debug lines
// (LUMENAUDIO_DEBUG) show them.
double ClockSeconds(Clock::time_point at);

QWORD Position(HSTREAM stream, DWORD mode);

// What an open of bytes in no format the engine knows fails with: its FFmpeg
// module says they are no audio; without the module (the Windows build) they
// fail for want of a decoder.
int NoKnownFormatCode();

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The output device the fixture initialises.
    virtual int Device() const { return kNoSoundDevice; }

    // BASS_StreamCreateURL with this fixture's download log.
    HSTREAM Open(const std::string &url, DWORD flags = kPlayerFlags);
    // The player's wait: until more than 75 % of the buffer is filled, or the
    // connection has closed. False when limit passed first.
    bool Prebuffer(HSTREAM stream, std::chrono::milliseconds limit = 30s);
    // Open, prebuffer and play as the player does. 0 (and a test failure)
    // when any step fails.
    HSTREAM OpenAndPlay(const std::string &url, DWORD flags = kPlayerFlags,
                        const std::vector<DWORD> &syncs = {});

    // Declared before anything that may be used by engine threads, so these
    // outlive the streams (TearDown frees them all).
    SyncLog syncs_;
    DownloadLog downloads_;
    bool initialised_ = false;
};

// Skips the test unless run_engine_tests.sh set up the parts it needs.
#define REQUIRE_RIG(have, what)                                                                              \
    do {                                                                                                     \
        if (!(have))                                                                                         \
            GTEST_SKIP() << "needs " what ": run through run_engine_tests.sh";                               \
    } while (0)

// Skips the test where this platform cannot run it (platform_skips.cpp).
#define SKIP_IF_NOT_FOR_THIS_PLATFORM()                                                                      \
    do {                                                                                                     \
        if (const auto skip_reason = rig::SkipReasonOnThisPlatform())                                        \
            GTEST_SKIP() << *skip_reason;                                                                    \
    } while (0)
