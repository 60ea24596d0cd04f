// The WASAPI output played into a real sound server: run under Wine, whose
// winepulse plays WASAPI shared mode into the rig's PulseAudio null sink,
// by wasapi_output_test.sh, which records the sink's monitor and judges the
// recording (tone whole, position, silence after abort, volume) from the
// marks these tests leave: the recording's size in bytes at named moments,
// read through Wine's Z: drive. What the output itself promises (few
// wake-ups, a waiting write ending at once on abort, drain) is checked here.
#include "output/audio_output.h"
#include "output/wasapi_system.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr double kToneHz = 440.0;
constexpr float kAmplitude = 0.5f;
constexpr std::uint64_t kRecordBytesPerSecond = 44100 * 4; // s16le stereo

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The recording that grows in real time, and the marks file beside it.
class Recording {
public:
    Recording()
        : file_(environment("LUMENAUDIO_TEST_RECORDING")), marks_(environment("LUMENAUDIO_TEST_MARKS")) {}

    bool present() const { return !file_.empty() && !marks_.empty(); }
    std::uint64_t bytes() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(file_, error);
        return error ? 0 : static_cast<std::uint64_t>(size);
    }
    void mark(const std::string &name, std::uint64_t value) const {
        std::ofstream(marks_, std::ios::app) << name << ' ' << value << '\n';
    }
    void markNow(const std::string &name) const { mark(name, bytes()); }
    // Waits until the recording has grown by that much audio.
    bool waitFor(std::chrono::milliseconds audio) const {
        const std::uint64_t target = bytes() + kRecordBytesPerSecond * audio.count() / 1000;
        return test::waitUntil([&] { return bytes() >= target; }, audio + 5s, 5ms);
    }

private:
    std::string file_;
    std::string marks_;
};

// A 440 Hz tone, continuous across calls.
class Tone {
public:
    std::vector<float> next(std::size_t frames) {
        std::vector<float> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i, ++frame_) {
            const float value =
                kAmplitude *
                static_cast<float>(std::sin(2.0 * M_PI * kToneHz * static_cast<double>(frame_) / kRate));
            samples[2 * i] = value;
            samples[2 * i + 1] = value;
        }
        return samples;
    }

private:
    std::uint64_t frame_ = 0;
};

// Writes the tone on a thread of its own, as the output thread does, until
// the output ends (abort) or the given length was written.
class ToneWriter {
public:
    ToneWriter(AudioOutput &output, std::uint64_t frames) : output_(output), total_(frames) {
        thread_ = std::thread([this] { run(); });
    }
    // Ends a write still waiting (a test that failed before its end).
    ~ToneWriter() {
        if (!ended)
            output_.abort();
        thread_.join();
    }

    std::atomic<bool> ended{false};
    std::atomic<Clock::rep> endedAt{0};
    std::atomic<int> writesTaken{0};
    std::atomic<std::uint64_t> written{0};

private:
    void run() {
        Tone tone;
        std::vector<float> pending;
        std::size_t done = 0;
        while (written < total_) {
            if (done == pending.size()) {
                pending =
                    tone.next(static_cast<std::size_t>(std::min<std::uint64_t>(kRate, total_ - written)));
                done = 0;
            }
            const std::optional<std::size_t> taken =
                output_.write(pending.data() + done, (pending.size() - done) / 2, Clock::now() + 500ms);
            if (!taken)
                break;
            if (*taken > 0)
                ++writesTaken;
            done += *taken * 2;
            written += *taken;
        }
        endedAt = Clock::now().time_since_epoch().count();
        ended = true;
    }

    AudioOutput &output_;
    const std::uint64_t total_;
    std::thread thread_;
};

class WasapiOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!recording.present())
            GTEST_SKIP() << "run by wasapi_output_test.sh, which records the sound server";
        system = WasapiSoundSystem::connect();
        ASSERT_TRUE(system) << "no WASAPI render device";
        output = system->openOutput(kRate, 1.0f);
        ASSERT_TRUE(output);
    }
    void TearDown() override {
        output.reset();
        system.reset();
    }

    bool waitUntilHeard(std::chrono::milliseconds audio) {
        const auto frames = static_cast<std::uint64_t>(audio.count()) * kRate / 1000;
        return test::waitUntil([&] { return output->playedFrames() >= frames; }, audio + 5s, 5ms);
    }

    Recording recording;
    std::shared_ptr<WasapiSoundSystem> system;
    std::unique_ptr<AudioOutput> output;
};

TEST_F(WasapiOutputTest, PlaysAToneWholeAndKnowsWhatWasHeard) {
    constexpr std::uint64_t kFrames = 3 * kRate;
    recording.markNow("tone.start");
    {
        ToneWriter writer(*output, kFrames);
        // The position against the recording, while the tone plays.
        ASSERT_TRUE(waitUntilHeard(500ms));
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t heard = output->playedFrames();
            recording.mark("tone.position." + std::to_string(i) + ".bytes", recording.bytes());
            recording.mark("tone.position." + std::to_string(i) + ".heard", heard);
            ASSERT_TRUE(recording.waitFor(400ms));
        }
        ASSERT_TRUE(test::waitUntil([&] { return writer.ended.load(); }, 10s));
        EXPECT_EQ(writer.written.load(), kFrames);
        // A 2 s buffer filled in one go, then a request of 500 ms at a time.
        EXPECT_LE(writer.writesTaken.load(), 8);
    }
    output->finishWriting();
    const auto drainStart = Clock::now();
    output->drain();
    const auto drainTook = Clock::now() - drainStart;
    EXPECT_LT(drainTook, 3s);
    EXPECT_GE(output->playedFrames(), kFrames - kRate / 100);
    recording.markNow("tone.end");
}

TEST_F(WasapiOutputTest, AbortEndsAWaitingWriteAndIsSilentAtOnce) {
    ToneWriter writer(*output, 10 * kRate);
    ASSERT_TRUE(waitUntilHeard(1000ms));
    // The writer waits for room in a full buffer now.
    ASSERT_TRUE(test::waitUntil([&] { return output->bufferedFrames() > kRate; }, 3s));
    recording.markNow("abort.at");
    const auto abortAt = Clock::now();
    output->abort();
    ASSERT_TRUE(test::waitUntil([&] { return writer.ended.load(); }, 2s));
    const auto writeEnded = Clock::time_point(Clock::duration(writer.endedAt.load()));
    EXPECT_LT(writeEnded - abortAt, 100ms);
    ASSERT_TRUE(recording.waitFor(1500ms));
    recording.markNow("abort.after");
}

TEST_F(WasapiOutputTest, HalfTheVolumeIsHalfTheLevel) {
    ToneWriter writer(*output, 8 * kRate);
    ASSERT_TRUE(waitUntilHeard(500ms));
    recording.markNow("volume.full.start");
    ASSERT_TRUE(recording.waitFor(700ms));
    recording.markNow("volume.full.end");
    output->setVolume(0.5f);
    recording.markNow("volume.set");
    ASSERT_TRUE(recording.waitFor(1500ms));
    recording.markNow("volume.half.end");
    output->abort();
}

// The user picks another default device: under Wine that is the driver's
// DefaultOutput value, which Wine watches and reports to the device watcher.
// The output lets go of its client and opens one on the (new) default device,
// and the tone plays on there.
TEST_F(WasapiOutputTest, OpensTheNewDefaultDeviceWhenItChanges) {
    ToneWriter writer(*output, 20 * kRate);
    ASSERT_TRUE(waitUntilHeard(500ms));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winepulse.drv", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    recording.markNow("change.at");
    // Either is a change: a device named where there was none, or back to
    // the system's default.
    if (RegDeleteValueW(key, L"DefaultOutput") != ERROR_SUCCESS) {
        const std::wstring device = L"rec";
        ASSERT_EQ(RegSetValueExW(key, L"DefaultOutput", 0, REG_SZ,
                                 reinterpret_cast<const BYTE *>(device.c_str()),
                                 static_cast<DWORD>((device.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
    ASSERT_TRUE(test::waitUntil([&] { return system->defaultDeviceChanges() > 0; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return system->clientsOpened() == 2; }, 2s))
        << system->clientsOpened() << " clients opened";
    const std::uint64_t writtenAtChange = writer.written;
    // Writing goes on, on the new client.
    ASSERT_TRUE(test::waitUntil([&] { return writer.written > writtenAtChange + kRate; }, 5s));
    EXPECT_FALSE(writer.ended);
    ASSERT_TRUE(recording.waitFor(500ms));
    recording.markNow("change.playing.start");
    ASSERT_TRUE(recording.waitFor(500ms));
    recording.markNow("change.playing.end");
    output->abort();
}

} // namespace
} // namespace lumenaudio
