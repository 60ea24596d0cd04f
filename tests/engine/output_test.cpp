// Real output: the engine plays into the rig's PulseAudio null sink, whose
// monitor is recorded and analysed. Recording sizes taken at known moments
// tie the recording to the clock of the sync callbacks.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "recorded_test.h"
#include "rig_client.h"

namespace {

constexpr std::chrono::milliseconds kRecorderLatency{10};   // the rig's default
constexpr std::chrono::milliseconds kListenerLatency{1000}; // no shorter than the output asks for

// Keeps cores busy with other work for as long as it lives, as a build or a
// browser does on a listener's machine.
class BusyCores {
public:
    explicit BusyCores(unsigned cores) {
        for (unsigned i = 0; i < cores; ++i)
            loops_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread &loop : loops_)
            loop.join();
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

class OutputTest : public RecordedEngineTest {
protected:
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

    // Records anew into a file named after the test and tag; after the sound
    // server was restarted the old recorder is gone with it. A recorder that
    // asks for a long latency lets the sink run at the one the output's
    // buffer asks for, as on a listener's machine where nothing else plays.
    void RecordAgain(const std::string &tag, std::chrono::milliseconds latency = kRecorderLatency) {
        NewRecording(tag);
        const auto started = rig::Rigctl({"record-start", recording_, std::to_string(latency.count())});
        ASSERT_EQ(started.exit_code, 0) << started.output;
        recording_started_ = true;
    }

    // Records anew from the first moment a sound server answers, at the
    // rig's short latency: start it while the server is away, and the
    // recorder is there before the output comes back. Returns at once.
    void RecordOnceTheServerAnswers(const std::string &tag) {
        NewRecording(tag);
        const auto started = rig::Rigctl({"record-start-early", recording_});
        ASSERT_EQ(started.exit_code, 0) << started.output;
        recording_started_ = true;
    }

private:
    void NewRecording(const std::string &tag) {
        rig::Rigctl({"record-stop"});
        recording_started_ = false;
        recording_ = rig::RigPath(TestFileName() + "-" + tag + ".raw");
    }
};

// Left channel of a recording (s16le stereo), from a byte offset.
std::vector<double> LeftChannel(const std::string &path, long long start_byte) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(start_byte - start_byte % 4);
    std::vector<double> left;
    char frame[4];
    while (in.read(frame, sizeof frame)) {
        const auto sample =
            static_cast<int16_t>(static_cast<uint8_t>(frame[0]) | (static_cast<uint8_t>(frame[1]) << 8));
        left.push_back(sample / 32768.0);
    }
    return left;
}

// How hard the sound starts: the largest break of a 440 Hz sine's
// recurrence (x[n+1] = 2cos(w)x[n] - x[n-1]) around the first audible
// sample, as a share of the tone's amplitude. A tone that jumps in at full
// level shows up to 1; one faded in stays near 0.
double OnsetJump(const std::vector<double> &left, double tone_hz) {
    constexpr double kAudible = 0.01;
    constexpr size_t kAround = 4410; // 0.1 s
    const auto first =
        std::find_if(left.begin(), left.end(), [](double v) { return std::fabs(v) > kAudible; });
    if (first == left.end())
        return -1.0;
    const size_t at = static_cast<size_t>(first - left.begin());
    const size_t from = at > kAround ? at - kAround : 1;
    const size_t to = std::min(left.size() - 1, at + kAround);
    double amplitude = 0.0;
    for (size_t n = at; n < std::min(left.size(), at + 10 * kAround); ++n)
        amplitude = std::max(amplitude, std::fabs(left[n]));
    const double k = 2.0 * std::cos(2.0 * M_PI * tone_hz / kOutputRate);
    double jump = 0.0;
    for (size_t n = from; n < to; ++n)
        jump = std::max(jump, std::fabs(left[n + 1] - k * left[n] + left[n - 1]));
    return amplitude > 0.0 ? jump / amplitude : -1.0;
}

// The rules of rig_net_drop apply to the whole network namespace: only in
// one of the test's own (run-tests.sh gives each suite a named one, as
// "ip netns add" makes), never the host's.
bool InPrivateNetworkNamespace() {
    struct stat own {};
    if (stat("/proc/self/ns/net", &own) != 0)
        return false;
    DIR *named = opendir("/run/netns");
    if (!named)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(named)) {
        struct stat candidate {};
        const std::string path = std::string("/run/netns/") + entry->d_name;
        if (entry->d_name[0] != '.' && stat(path.c_str(), &candidate) == 0 &&
            candidate.st_dev == own.st_dev && candidate.st_ino == own.st_ino)
            found = true;
    }
    closedir(named);
    return found;
}

TEST_F(OutputTest, ToneComesOutWhole) {
    REQUIRE_RIG(rig::HaveStation(), "the local station");
    const long long mark = Mark();
    const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"));
    ASSERT_NE(stream, 0u);
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(BASS_StreamFree(stream));
    StopRecording();

    const auto report =
        Analyze({"tone", recording_, "--start-byte", std::to_string(mark), "--require-whole"});
    EXPECT_EQ(report.exit_code, 0) << "the tone did not come out whole: " << report.output;
    EXPECT_GT(Field(report.output, "sound_s"), 5.0) << report.output;
    EXPECT_NEAR(Field(report.output, "freq_hz"), 440.0, 2.0) << report.output;
    std::cout << "[ recording ] " << report.output;
}

// Both cores kept busy by other work, and the sink at the latency the
// output's buffer asks for: the sink then takes up to a second ahead from
// the output whenever it wakes, from the first moment of play on. The tone
// still comes out whole, without a gap or a click at the start.
TEST_F(OutputTest, ToneComesOutWholeOnABusyMachine) {
    REQUIRE_RIG(rig::HaveStation(), "the local station");
    constexpr unsigned kBusyCores = 2;
    constexpr auto kPlay = 10s;
    RecordAgain("listener-latency", kListenerLatency);
    const long long mark = Mark();
    {
        const BusyCores busy(kBusyCores);
        const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"));
        ASSERT_NE(stream, 0u);
        std::this_thread::sleep_for(kPlay);
        EXPECT_TRUE(BASS_StreamFree(stream));
    }
    StopRecording();

    const auto report =
        Analyze({"tone", recording_, "--start-byte", std::to_string(mark), "--require-whole"});
    EXPECT_EQ(report.exit_code, 0) << "the tone did not come out whole: " << report.output;
    EXPECT_GT(Field(report.output, "sound_s"), 7.0) << report.output;
    std::cout << "[ recording ] " << report.output;
}

// A free while the sound server holds the output's whole buffer (seconds of
// audio) drops that audio: the sink goes silent at once instead of playing
// the buffer out.
TEST_F(OutputTest, FreeIsSilentAtOnce) {
    REQUIRE_RIG(rig::HaveStation(), "the local station");
    constexpr double kSilentWithinS = 0.4;
    constexpr auto kPlayBeforeFree = 3s; // the server's buffer is full by then
    constexpr double kListenAfterFreeS = 2.5;
    const long long start = Mark();
    const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"));
    ASSERT_NE(stream, 0u);
    ASSERT_GE(WaitForOnset(start, 15s), 0.0) << "the tone was never heard";
    const long long heard = Mark();
    ASSERT_TRUE(waitUntil([&] { return Mark() - heard >= kPlayBeforeFree.count() * kRecordBytesPerSecond; },
                          20s, 50ms));
    const long long mark = Mark();
    ASSERT_TRUE(BASS_StreamFree(stream));
    ASSERT_TRUE(
        waitUntil([&] { return Mark() - mark >= kListenAfterFreeS * kRecordBytesPerSecond; }, 20s, 50ms));
    StopRecording();

    const auto report = Analyze({"tone", recording_, "--start-byte", std::to_string(mark)});
    ASSERT_EQ(report.exit_code, 0) << report.output;
    const double last_sound_s = Field(report.output, "onset_s") + Field(report.output, "sound_s");
    std::cout << "[ recording ] last sound " << last_sound_s << " s after the free\n";
    EXPECT_LT(last_sound_s, kSilentWithinS) << "the buffer was played out after the free: " << report.output;
}

// Voluntary context switches so far of this process's threads named name.
long long WakeupsOfThreads(const std::string &name) {
    long long total = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string thread_name;
        if (!std::getline(comm, thread_name) || thread_name != name)
            continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::atoll(line.c_str() + 24);
    }
    closedir(tasks);
    return total;
}

// Once playing steadily the download buffer is low (the output's buffer took
// its audio), yet the download reads a few batches a second, not every
// packet the station sends (a 256 kbit/s station sends tens a second).
TEST_F(OutputTest, DownloadReadsInBatchesWhilePlaying) {
    REQUIRE_RIG(rig::HaveStation(), "the local station");
    constexpr auto kSettle = 3s;
    constexpr auto kWindow = 4s;
    constexpr double kMaxWakeupsPerS = 6.0; // reads every 400 ms, and some slack
    const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"));
    ASSERT_NE(stream, 0u);
    std::this_thread::sleep_for(kSettle);
    const long long before = WakeupsOfThreads("lh-download");
    const auto from = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const double per_s = (WakeupsOfThreads("lh-download") - before) / SecondsBetween(from, Clock::now());
    const QWORD held = Position(stream, BASS_FILEPOS_DOWNLOAD);
    EXPECT_TRUE(BASS_StreamFree(stream));
    std::cout << "[ download ] " << per_s << " wake-ups per second, " << held << " bytes buffered\n";
    EXPECT_LT(per_s, kMaxWakeupsPerS);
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
        const auto bytes = [&](double s) {
            return std::to_string(change + static_cast<long long>(s * kRecordBytesPerSecond));
        };
        const auto result =
            Analyze({"rms", recording_, "--start-byte", bytes(from_s), "--end-byte", bytes(to_s)});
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
    const HSTREAM stream =
        OpenAndPlay(rig::StationUrl("/chain-format"), kPlayerFlags, {BASS_SYNC_OGG_CHANGE});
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
    const char *tone_title; // a text the sync's tags hold for the tone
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

INSTANTIATE_TEST_SUITE_P(
    Output, MarkedOutputTest,
    ::testing::Values(MarkedStream{"/marked", BASS_SYNC_META, "StreamTitle='Marked Tone';"},
                      MarkedStream{"/marked-chain", BASS_SYNC_OGG_CHANGE, "Tone Link"}),
    [](const auto &test) { return std::string(test.param.sync == BASS_SYNC_META ? "Icy" : "Ogg"); });

// A title changed at the station after some seconds of steady play, when
// the sound server holds the output's whole buffer and the download reads
// in batches: its META sync comes, once, when the audio that carries it is
// heard. That audio is behind what the player held at the change (the
// download buffer, the decoded queue, the output's buffer and the sink's
// latency, less than kHeardWithinS together), and after what the download
// buffer held. With the recorder on the null sink's monitor the sink runs
// at the recorder's short latency; without it, as on a listener's machine,
// at the one the output's buffer asks for.
struct MidPlayChange {
    const char *name;
    bool recorded;
};

std::ostream &operator<<(std::ostream &out, const MidPlayChange &c) { return out << c.name; }

class MidPlayTitleTest : public OutputTest, public ::testing::WithParamInterface<MidPlayChange> {};

TEST_P(MidPlayTitleTest, TitleChangedMidPlayComesWhenHeard) {
    REQUIRE_RIG(rig::HaveStation(), "the local station");
    constexpr auto kSteadyPlay = 4s;      // the output's buffer is full long before
    constexpr auto kUnrecordedStart = 2s; // to the first sound, unseen without a recording
    constexpr double kHeardWithinS = 10.0;
    static int run = 0;
    const MidPlayChange &change = GetParam();
    const std::string title = "Rig Artist - Changed mid-play #" + std::to_string(++run) + "-" +
                              std::to_string(Clock::now().time_since_epoch().count() % 100000);
    if (!change.recorded)
        StopRecording();
    const long long start = change.recorded ? Mark() : 0;
    const HSTREAM stream =
        OpenAndPlay(rig::StationUrl("/256"), kPlayerFlags, {BASS_SYNC_META, BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    if (change.recorded) {
        ASSERT_GE(WaitForOnset(start, 15s), 0.0) << "the tone was never heard";
        const long long heard = Mark();
        ASSERT_TRUE(waitUntil([&] { return Mark() - heard >= kSteadyPlay.count() * kRecordBytesPerSecond; },
                              30s, 50ms));
    } else {
        std::this_thread::sleep_for(kUnrecordedStart + kSteadyPlay);
    }

    const auto has_title = [&](const SyncEvent &e) { return e.tags.find(title) != std::string::npos; };
    const QWORD buffered = Position(stream, BASS_FILEPOS_DOWNLOAD);
    const auto changed = Clock::now();
    const auto set = rig::Rigctl({"set-title", "/256", title});
    ASSERT_EQ(set.exit_code, 0) << set.output;
    const bool came = syncs_.WaitFor(
        [&](const std::vector<SyncEvent> &events) {
            return std::any_of(events.begin(), events.end(), has_title);
        },
        std::chrono::milliseconds(static_cast<int>(kHeardWithinS * 1000)));
    EXPECT_TRUE(syncs_.EventsOf(BASS_SYNC_END).empty()) << "the stream ended";
    EXPECT_TRUE(BASS_StreamFree(stream));
    ASSERT_TRUE(came) << "the new title was not reported within " << kHeardWithinS << " s of the change";

    const auto metas = syncs_.EventsOf(BASS_SYNC_META);
    ASSERT_EQ(std::count_if(metas.begin(), metas.end(), has_title), 1);
    const auto event = std::find_if(metas.begin(), metas.end(), has_title);
    EXPECT_EQ(event->tags, "StreamTitle='" + title + "';");
    const double heard_after_s = SecondsBetween(changed, event->at);
    const double buffered_s = static_cast<double>(buffered) / kStationMp3BytesPerSecond;
    std::cout << "[ timing ] " << change.name << ": title reported " << heard_after_s
              << " s after the change; " << buffered_s << " s were in the download buffer\n";
    EXPECT_GT(heard_after_s, buffered_s) << "reported before the audio buffered at the change was heard";
}

INSTANTIATE_TEST_SUITE_P(Output, MidPlayTitleTest,
                         ::testing::Values(MidPlayChange{"Recorded", true},
                                           MidPlayChange{"Unrecorded", false}),
                         [](const auto &test) { return std::string(test.param.name); });

// The station's packets silently dropped for 1.5 s mid-play, both ways, as
// on a network that froze: TCP's retransmission back-off stretches this to
// up to ~3.2 s without a byte, which the audio held ahead must cover.
TEST_F(OutputTest, NetworkFreezeIsNotHeard) {
    REQUIRE_RIG(rig::HaveStation(), "the local station");
    if (!InPrivateNetworkNamespace())
        GTEST_SKIP() << "needs a network namespace of its own";
    constexpr auto kSettle = 3s; // steady play before the freeze
    constexpr auto kFreeze = 1500ms;
    constexpr auto kAfter = 8s; // the back-off, the refill, and then some
    const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"), kPlayerFlags, {BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    const long long mark = Mark();
    std::this_thread::sleep_for(kSettle);
    const QWORD ahead = Position(stream, BASS_FILEPOS_DOWNLOAD);
    const auto dropped = rig::Rigctl({"net-drop", "127.0.0.1", "8000"});
    ASSERT_EQ(dropped.exit_code, 0) << dropped.output;
    std::this_thread::sleep_for(kFreeze);
    const auto restored = rig::Rigctl({"net-restore"});
    ASSERT_EQ(restored.exit_code, 0) << restored.output;
    std::this_thread::sleep_for(kAfter);
    EXPECT_EQ(Position(stream, BASS_FILEPOS_CONNECTED), 1u) << "the freeze ended the connection";
    EXPECT_TRUE(syncs_.EventsOf(BASS_SYNC_END).empty()) << "the stream ended";
    BASS_StreamFree(stream);
    StopRecording();

    const auto report = Analyze({"tone", recording_, "--start-byte", std::to_string(mark)});
    ASSERT_EQ(report.exit_code, 0) << report.output;
    std::cout << "[ recording ] " << ahead / kStationMp3BytesPerSecond << " s buffered before the freeze; "
              << report.output;
    EXPECT_EQ(Field(report.output, "longest_gap_s"), 0.0) << "the freeze was heard: " << report.output;
    EXPECT_GT(Field(report.output, "sound_s"), 10.0) << report.output;
}

// The sound server goes away mid-play and comes back: the stream stays
// alive (no END), the output re-attaches on its own, and the tone is heard
// again soon after the server's return, starting without a click.
struct ServerAbsence {
    const char *name;
    std::chrono::milliseconds away;
};

std::ostream &operator<<(std::ostream &out, const ServerAbsence &a) { return out << a.name; }

class OutputReattachTest : public OutputTest, public ::testing::WithParamInterface<ServerAbsence> {};

TEST_P(OutputReattachTest, SoundComesBackAfterTheSoundServerReturns) {
    REQUIRE_RIG(rig::HaveStation(), "the local station");
    constexpr double kBackWithinS = 6.0;
    constexpr double kMaxOnsetJump = 0.08; // audio_analysis.py's click level
    constexpr auto kHeardLimit = 15s;
    constexpr auto kListenAfter = 1500ms;
    const ServerAbsence &absence = GetParam();
    const HSTREAM stream = OpenAndPlay(rig::StationUrl("/256"), kPlayerFlags, {BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    ASSERT_GE(WaitForOnset(Mark(), 10s), 0.0) << "the tone was never heard";

    const auto killed = rig::Rigctl({"pulse-kill"});
    ASSERT_EQ(killed.exit_code, 0) << killed.output;
    const auto gone = Clock::now();
    // With the recorder there at its short latency the null sink runs in
    // short blocks, as it did before; with only the output's long buffer it
    // would render up to seconds at once and hold back what comes.
    RecordOnceTheServerAnswers("after");
    std::this_thread::sleep_for(absence.away);
    const auto starting = Clock::now();
    const auto started = rig::Rigctl({"pulse-start"});
    ASSERT_EQ(started.exit_code, 0) << started.output;
    const auto returned = Clock::now(); // the server has its sink: it is back
    // Audio recorded by then came before the return. A server just started
    // renders its first block (the null sink's longest latency, 2 s) before
    // any client is there: nothing, the output's sound included, is heard
    // before the next one, when the recording starts.
    const long long at_return = Mark();
    if (at_return == 0) {
        ASSERT_TRUE(waitUntil([&] { return Mark() > 0; }, 10s, 10ms)) << "the recorder got no sound server";
    }
    const double recording_from_s = at_return > 0 ? 0.0 : SecondsBetween(returned, Clock::now());
    const double onset_s = WaitForOnset(at_return, kHeardLimit);
    ASSERT_GE(onset_s, 0.0) << "no sound within " << kHeardLimit.count() << " s of the server's return";
    const double back_s = recording_from_s + onset_s;
    std::this_thread::sleep_for(kListenAfter); // enough tone after the onset to judge it
    EXPECT_TRUE(syncs_.EventsOf(BASS_SYNC_END).empty()) << "the stream ended while the server was away";
    const auto freed_at = Clock::now();
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_LT(SecondsBetween(freed_at, Clock::now()), 1.0) << "BASS_StreamFree was slow";
    StopRecording();

    const double jump = OnsetJump(LeftChannel(recording_, at_return), 440.0);
    std::cout << "[ timing ] server away " << absence.away.count() << " ms, "
              << SecondsBetween(starting, returned) << " s to start it again; sound back " << back_s
              << " s after its return; onset jump " << jump << " of the amplitude\n"
              << std::fixed << std::setprecision(3) << "[ timing ] on the debug log's clock: server gone at "
              << ClockSeconds(gone) << ", back at " << ClockSeconds(returned) << ", recorded from "
              << recording_from_s << " s after that\n"
              << std::defaultfloat;
    EXPECT_LT(back_s, kBackWithinS);
    EXPECT_GE(jump, 0.0);
    EXPECT_LT(jump, kMaxOnsetJump) << "the sound came back with a click";
}

INSTANTIATE_TEST_SUITE_P(Output, OutputReattachTest,
                         ::testing::Values(ServerAbsence{"Restart", 2000ms},
                                           ServerAbsence{"LongerThanTheTimeOuts", 12000ms}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
