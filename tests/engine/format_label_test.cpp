// Streams whose Content-Type may be wrong, as misconfigured servers send
// them: MP3 labelled audio/aacp, octet-stream or text/html, AAC labelled
// audio/mpeg, Ogg labelled audio/mpeg, and bytes that are no audio labelled
// audio/mpeg. The fault server sends each as a live station does (a burst,
// then real time) from a point inside a frame, as a listener joins it.
// Heard through the null sink: a stream that opens must sound (the 440 Hz
// tone it carries) within a short time, one that is no audio must fail with
// its code; an open that "plays" silence is a failure.
#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "engine_fixture.h"
#include "recorded_test.h"
#include "rig_client.h"

namespace {

// From the open to the first sound heard: the burst fills the buffer at
// once, so this is the open, the sound server's start and the decoding
// (about 0.5 s; a sanitizer build is slower). Probing 256 KB of a
// 128 kbit/s stream instead of reading its frame headers takes 12 s.
constexpr double kMaxFirstSoundS = 3.0;
// Bytes that are no audio are told within this time (they come at once).
constexpr double kMaxFailS = 5.0;
constexpr double kJudgedSoundS = 2.0;
constexpr double kMinToneShare = 0.8;

struct LabelCase {
    const char *name;
    const char *query; // of the fault server's /relabelled
    int code;          // BASS_OK: must play the tone; else the open's error code
};

std::ostream &operator<<(std::ostream &out, const LabelCase &c) { return out << c.name; }

// MP3 and AAC at 128 kbit/s joined 1000 bytes in (mid-frame); Ogg from its
// start, as Icecast sends it to a new listener.
std::vector<LabelCase> Cases() {
    return {
        {"mp3_as_mpeg", "body=mp3&type=audio/mpeg&join=1000&kbps=128", BASS_OK},
        {"mp3_as_aacp", "body=mp3&type=audio/aacp&join=1000&kbps=128", BASS_OK},
        {"mp3_as_octet_stream", "body=mp3&type=application/octet-stream&join=1000&kbps=128", BASS_OK},
        {"mp3_as_html", "body=mp3&type=text/html&join=1000&kbps=128", BASS_OK},
        {"aac_as_aacp", "body=aac&type=audio/aacp&join=1000&kbps=128", BASS_OK},
        {"aac_as_mpeg", "body=aac&type=audio/mpeg&join=1000&kbps=128", BASS_OK},
        {"ogg_as_ogg", "body=ogg&type=application/ogg&kbps=128", BASS_OK},
        {"ogg_as_mpeg", "body=ogg&type=audio/mpeg&kbps=128", BASS_OK},
        {"junk_as_mpeg", "body=junk&type=audio/mpeg", NoKnownFormatCode()},
        {"text_as_mpeg", "body=text&type=audio/mpeg", NoKnownFormatCode()},
        {"junk_as_aacp", "body=junk&type=audio/aacp", NoKnownFormatCode()},
        {"text_as_html", "body=text&type=text/html", NoKnownFormatCode()},
    };
}

// A number field of the analysis' JSON report; -1 when missing.
double Field(const std::string &json, const std::string &key) {
    const auto at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + key.size() + 4);
}

// A stream from the fault server heard through the null sink.
class HeardFaultStreamTest : public RecordedEngineTest {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        RecordedEngineTest::SetUp();
    }
};

class FormatLabelTest : public HeardFaultStreamTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(FormatLabelTest, TheBytesDecideWhatPlays) {
    const LabelCase &c = GetParam();
    const long long mark = Mark();
    const auto asked = Clock::now();
    const HSTREAM stream = Open(rig::FaultUrl(std::string("/relabelled?") + c.query));
    const int code = BASS_ErrorGetCode();
    const double open_s = SecondsBetween(asked, Clock::now());
    std::ostringstream figures;
    figures << std::fixed << std::setprecision(2) << c.name << ": open " << open_s << " s";

    if (c.code != BASS_OK) {
        std::cout << figures.str() << (stream == 0 ? ", failed with " + std::to_string(code) : ", opened")
                  << "\n";
        EXPECT_EQ(stream, 0u) << c.name << " opened: bytes that are no audio must not play";
        EXPECT_EQ(code, c.code);
        EXPECT_LT(open_s, kMaxFailS);
        return;
    }
    ASSERT_NE(stream, 0u) << c.name << " did not open: error " << code;
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
    ASSERT_TRUE(Prebuffer(stream, 20s));
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE)) << "error " << BASS_ErrorGetCode();
    const double first_sound_s = WaitForOnset(mark, 20s);
    figures << ", first sound " << first_sound_s << " s";
    if (first_sound_s < 0) {
        std::cout << figures.str() << ", END " << syncs_.EventsOf(BASS_SYNC_END).size() << "\n";
        FAIL() << c.name << ": opened and played, but nothing was heard in 20 s";
    }
    // The tone for a while after its start: real sound, not noise.
    const long long from = mark + static_cast<long long>(first_sound_s * kRecordBytesPerSecond);
    const long long to = from + static_cast<long long>(kJudgedSoundS * kRecordBytesPerSecond);
    ASSERT_TRUE(waitUntil([&] { return rig::FileSize(recording_) >= to; }, 10s));
    const auto tone = rig::Rigctl({"analyze", "tone", recording_, "--start-byte", std::to_string(from),
                                   "--end-byte", std::to_string(to), "--freq", "440"});
    ASSERT_EQ(tone.exit_code, 0) << tone.output;
    const double freq = Field(tone.output, "freq_hz");
    const double share = Field(tone.output, "tone_share");
    figures << ", " << freq << " Hz, tone share " << share;
    std::cout << figures.str() << "\n";
    EXPECT_LT(first_sound_s, kMaxFirstSoundS) << c.name << ": the first sound came late";
    EXPECT_NEAR(freq, kToneHz, 5.0) << tone.output;
    EXPECT_GE(share, kMinToneShare) << tone.output;
}

INSTANTIATE_TEST_SUITE_P(Labels, FormatLabelTest, ::testing::ValuesIn(Cases()),
                         [](const auto &test) { return std::string(test.param.name); });

// A stream that turns into other bytes mid-stream (here an MP3 station's
// server sends a text page after 6 s of audio, 32 s of it at the stream's
// rate): the MP3 decoder looks for frames in it for as long as it comes, and
// the stream must end (END, so the player reconnects) instead of playing
// silence for all that time.
TEST_F(HeardFaultStreamTest, AStreamThatTurnsIntoOtherBytesEnds) {
    // 6 s of audio, then 16 s of bytes with no sound in them, then the
    // buffered audio played out; the server sends for 38 s.
    constexpr auto kEndLimit = 28s;
    const long long mark = Mark();
    const auto asked = Clock::now();
    const HSTREAM stream =
        Open(rig::FaultUrl("/relabelled?body=mp3-then-text&loops=2&type=audio/mpeg&kbps=128"));
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_NE(syncs_.Attach(stream, BASS_SYNC_END), 0u);
    ASSERT_TRUE(Prebuffer(stream, 20s));
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE)) << "error " << BASS_ErrorGetCode();
    EXPECT_GE(WaitForOnset(mark, 10s), 0.0) << "the MP3 part was not heard";
    const bool ended = syncs_.WaitForCount(BASS_SYNC_END, 1, kEndLimit);
    std::cout << "mp3 then text: END " << (ended ? "after " : "not within ") << std::fixed
              << std::setprecision(1) << SecondsBetween(asked, Clock::now()) << " s\n";
    EXPECT_TRUE(ended) << "silence reported as playing: no END";
}

} // namespace
