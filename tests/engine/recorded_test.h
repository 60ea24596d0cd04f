// A test that plays into the rig's PulseAudio null sink and records its
// monitor: one recording per test, named after it, started before the
// engine is set up and stopped after it is freed. Sizes of the recording
// taken at known moments tie it to the test's clock.
#pragma once

#include "engine_fixture.h"

#include <chrono>
#include <string>

class RecordedEngineTest : public EngineTest {
protected:
    // prefix goes before the test's name in the recording's file name.
    explicit RecordedEngineTest(std::string prefix = "") : prefix_(std::move(prefix)) {}

    // Skips the test without PulseAudio.
    void SetUp() override;
    void TearDown() override;
    int Device() const override { return kDefaultDevice; }

    // The current test's name, fit for a file name.
    static std::string TestFileName();
    // Bytes recorded so far.
    long long Mark() const;
    // Stops the recorder once the output's latency has drained.
    void StopRecording();
    // Seconds from start_byte to the first audible sample of the recording,
    // waiting for it at most limit; negative when none came.
    double WaitForOnset(long long start_byte, std::chrono::milliseconds limit);

    std::string recording_;
    bool recording_started_ = false;

private:
    const std::string prefix_;
};
