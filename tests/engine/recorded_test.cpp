/*
 * Runs the recorder through rigctl commands around the engine's set-up and tear-down, and polls
 * the growing file for sound. The flag recording_started_ tells TearDown whether a recorder is
 * still to be stopped, since a test may already have called StopRecording.
 */
#include "recorded_test.h"

#include "rig_client.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

void RecordedEngineTest::SetUp() {
    SKIP_IF_NOT_FOR_THIS_PLATFORM();
    REQUIRE_RIG(rig::HavePulse(), "PulseAudio");
    recording_ = rig::RigPath(prefix_ + TestFileName() + ".raw");
    const auto started = rig::Rigctl({"record-start", recording_});
    ASSERT_EQ(started.exit_code, 0) << started.output;
    // Set only once the start has succeeded, and before the engine's own set-up, so that TearDown
    // stops the recorder even if that set-up fails.
    recording_started_ = true;
    EngineTest::SetUp();
}

void RecordedEngineTest::TearDown() {
    EngineTest::TearDown();
    if (recording_started_)
        rig::Rigctl({"record-stop"});
}

std::string RecordedEngineTest::TestFileName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterized names contain '/', which would make the path point into a subdirectory.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

long long RecordedEngineTest::Mark() const { return rig::FileSize(recording_); }

void RecordedEngineTest::StopRecording() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the output's latency drains
    const auto stopped = rig::Rigctl({"record-stop"});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
    recording_started_ = false;
}

double RecordedEngineTest::WaitForOnset(long long start_byte, std::chrono::milliseconds limit) {
    double onset = -1.0;
    waitUntil(
        [&] {
            const auto result =
                rig::Rigctl({"analyze", "onset", recording_, "--start-byte", std::to_string(start_byte)});
            // Both a failed analysis and "none" mean try again; if the limit passes first, onset
            // keeps its -1.
            if (result.exit_code != 0 || result.output.rfind("none", 0) == 0)
                return false;
            onset = std::atof(result.output.c_str());
            return true;
        },
        limit, std::chrono::milliseconds(200));
    return onset;
}
