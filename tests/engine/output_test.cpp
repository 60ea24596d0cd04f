// Real output: the engine plays into the rig's PulseAudio null sink, whose
// monitor is recorded and analysed. Recording sizes taken at known moments
// tie the recording to the clock of the sync callbacks.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <thread>

#include "engine_fixture.h"
#include "rig_client.h"

namespace {

constexpr double kRecordBytesPerSecond = 44100.0 * 2 * 2;  // s16le stereo

class OutputTest : public EngineTest {
 protected:
  void SetUp() override {
    REQUIRE_RIG(rig::HavePulse(), "PulseAudio");
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    recording_ = rig::RigPath(name + ".raw");
    const auto started = rig::Rigctl({"record-start", recording_});
    ASSERT_EQ(started.exit_code, 0) << started.output;
    recording_started_ = true;
    EngineTest::SetUp();
  }

  void TearDown() override {
    EngineTest::TearDown();
    if (recording_started_) rig::Rigctl({"record-stop"});
  }

  int Device() const override { return kDefaultDevice; }

  long long Mark() const { return rig::FileSize(recording_); }

  void StopRecording() {
    std::this_thread::sleep_for(300ms);  // let the output's latency drain
    const auto stopped = rig::Rigctl({"record-stop"});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
    recording_started_ = false;
  }

  rig::CommandResult Analyze(const std::vector<std::string> &args) {
    std::vector<std::string> full{"analyze"};
    full.insert(full.end(), args.begin(), args.end());
    return rig::Rigctl(full);
  }

  // A number field of the analysis' JSON report.
  static double Field(const std::string &json, const std::string &key) {
    const auto at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + key.size() + 4);
  }

  std::string recording_;
  bool recording_started_ = false;
};

TEST_F(OutputTest, ToneComesOutWhole) {
  REQUIRE_RIG(rig::HaveStation(), "the local station");
  const long long mark = Mark();
  const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"));
  ASSERT_NE(stream, 0u);
  std::this_thread::sleep_for(6s);
  EXPECT_TRUE(BASS_StreamFree(stream));
  StopRecording();

  const auto report = Analyze({"tone", recording_, "--start-byte", std::to_string(mark), "--require-whole"});
  EXPECT_EQ(report.exit_code, 0) << "the tone did not come out whole: " << report.output;
  EXPECT_GT(Field(report.output, "sound_s"), 5.0) << report.output;
  EXPECT_NEAR(Field(report.output, "freq_hz"), 440.0, 2.0) << report.output;
  std::cout << "[ recording ] " << report.output;
}

// BASS_ATTRIB_VOL acts on what is heard at once, not after the buffer.
TEST_F(OutputTest, VolumeAppliesAtOnce) {
  REQUIRE_RIG(rig::HaveStation(), "the local station");
  const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"));
  ASSERT_NE(stream, 0u);
  std::this_thread::sleep_for(2500ms);
  const long long change = Mark();
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.25f));
  std::this_thread::sleep_for(2s);
  BASS_StreamFree(stream);
  StopRecording();

  const auto level = [&](double from_s, double to_s) {
    const auto bytes = [&](double s) { return std::to_string(change + static_cast<long long>(s * kRecordBytesPerSecond)); };
    const auto result = Analyze({"rms", recording_, "--start-byte", bytes(from_s), "--end-byte", bytes(to_s)});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return std::atof(result.output.c_str());
  };
  const double before = level(-1.5, -0.2);
  const double after = level(0.5, 1.5);
  ASSERT_GT(before, 0.01) << "nothing was heard before the change";
  EXPECT_NEAR(after / before, 0.25, 0.07) << "before " << before << ", after " << after;
}

// A chained-Ogg link at 22050 Hz mono between 44100 Hz stereo links: the
// 440 Hz tone keeps its pitch and keeps playing across the changes.
TEST_F(OutputTest, ChainedOggFormatChangeKeepsTheTone) {
  REQUIRE_RIG(rig::HaveStation(), "the local station");
  const long long mark = Mark();
  const HSTREAM stream = OpenAndPlay(rig::StationUrl("/chain-format"), kPlayerFlags, {BASS_SYNC_OGG_CHANGE});
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_OGG_CHANGE, 2, 30s)) << "links stopped changing";
  std::this_thread::sleep_for(1500ms);
  BASS_StreamFree(stream);
  StopRecording();

  const auto report = Analyze({"tone", recording_, "--start-byte", std::to_string(mark)});
  ASSERT_EQ(report.exit_code, 0) << report.output;
  std::cout << "[ recording ] " << report.output;
  EXPECT_NEAR(Field(report.output, "freq_hz"), 440.0, 5.0) << "pitch changed: " << report.output;
  EXPECT_GT(Field(report.output, "tone_share"), 0.9) << report.output;
  EXPECT_LT(Field(report.output, "longest_gap_s"), 0.25) << report.output;
}

// The fault server's "/marked" stream is silence, then a tone, with the
// title "Marked Tone" in a metadata block right where the tone starts;
// "/marked-chain" is a silent Ogg link followed by a tone link titled "Tone
// Link". The sync for the tone's title must come when the tone is first
// heard, and END when its last sample is.
struct MarkedStream {
  const char *path;
  DWORD sync;
  const char *tone_title;  // a text the sync's tags hold for the tone
};

std::ostream &operator<<(std::ostream &out, const MarkedStream &m) { return out << m.path; }

class MarkedOutputTest : public OutputTest, public ::testing::WithParamInterface<MarkedStream> {};

TEST_P(MarkedOutputTest, TitleAndEndComeWhenHeard) {
  REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
  constexpr double kTitleToleranceS = 0.25;
  constexpr double kEndToleranceS = 0.35;
  const MarkedStream &m = GetParam();
  const HSTREAM stream = Open(rig::FaultUrl(m.path));
  ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
  ASSERT_NE(syncs_.Attach(stream, m.sync), 0u);
  ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
  ASSERT_TRUE(Prebuffer(stream));
  const long long mark = Mark();
  const auto marked_at = Clock::now();
  ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
  ASSERT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, 20s)) << "the stream never ended";
  StopRecording();

  const auto report = Analyze({"tone", recording_, "--start-byte", std::to_string(mark)});
  ASSERT_EQ(report.exit_code, 0) << report.output;
  const double onset_s = Field(report.output, "onset_s");
  const double last_sound_s = onset_s + Field(report.output, "sound_s");
  ASSERT_GT(onset_s, 0.0) << "the tone was not heard: " << report.output;

  const auto titles = syncs_.EventsOf(m.sync);
  const auto tone = std::find_if(titles.begin(), titles.end(), [&](const SyncEvent &e) {
    return e.tags.find(m.tone_title) != std::string::npos;
  });
  ASSERT_NE(tone, titles.end()) << "no sync for the tone's title";
  const double title_s = SecondsBetween(marked_at, tone->at);
  const double end_s = SecondsBetween(marked_at, syncs_.EventsOf(BASS_SYNC_END).front().at);
  std::cout << "[ timing ] " << m.path << ": tone heard at " << onset_s << " s, its title at " << title_s
            << " s; last sound at " << last_sound_s << " s, END at " << end_s << " s\n";
  EXPECT_NEAR(title_s, onset_s, kTitleToleranceS) << "the title came when the tone was not heard";
  EXPECT_NEAR(end_s, last_sound_s, kEndToleranceS) << "END not when the last sample was heard";
}

INSTANTIATE_TEST_SUITE_P(Output, MarkedOutputTest,
                         ::testing::Values(MarkedStream{"/marked", BASS_SYNC_META, "StreamTitle='Marked Tone';"},
                                           MarkedStream{"/marked-chain", BASS_SYNC_OGG_CHANGE, "Tone Link"}),
                         [](const auto &test) { return std::string(test.param.sync == BASS_SYNC_META ? "Icy" : "Ogg"); });

}  // namespace
