// What real stations send, from servers written elsewhere: Icecast2 fed by
// ffmpeg in each format a station uses, MPD's httpd outputs, nginx in front
// of the station (a chunked proxy, a redirect chain, playlists, a file under
// a wrong Content-Type), and a stream made by Liquidsoap. Each case plays a
// 440 Hz tone into the rig's PulseAudio null sink; the recording is judged
// by its residual against the best-fitting sine, its gaps, clicks and
// pitch, and the stream by the titles it reports where the server sends any.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "recorded_test.h"
#include "rig_client.h"

namespace {

constexpr auto kPlay = 5s;
constexpr auto kPlayBeforeChange = 2s;
constexpr double kMinSoundS = 4.0; // of kPlay, less the output's start and stop
constexpr double kPitchToleranceHz = 1.0;
constexpr auto kTitleWithin = 10s; // the output's buffer and then some

// Residual limits: what ffmpeg's own decoder makes of the same encoding of
// the tone (decoded to 44.1 kHz 16 bit, measured the same way), plus a
// margin of about 5 dB. ffmpeg reaches -73 dB for MP3 at 256 kbit/s at
// 44.1 kHz and -72 dB at 48 kHz, so the resampling must add nothing that
// shows; -39 dB for AAC at 128 kbit/s (ffmpeg's own encoder); -46 to -48
// dB for Vorbis and Opus at their rates; -75 dB for FLAC (the recording's
// 16 bit floor for a tone at -18 dBFS); -41 to -44 dB for the capture's
// tones through libopus at its 48 kbit/s (ffmpeg's own reader stops at the
// capture's first link end, so it gives no figure for the file itself).
constexpr double kMp3 = -67.0;
constexpr double kAac = -34.0;
constexpr double kVorbisOpus = -40.0;
constexpr double kLossless = -70.0;
constexpr double kCaptureResidual = -35.0;

enum class Titles {
    None,      // the server sends none for this stream
    IcyOnAir,  // a fresh one set on the station's mount before the open is the one seen
    IcyChange, // and one changed mid-play comes by a META sync, and is then the one seen
    IcyFixed,  // StreamTitle as the server makes it from the file's tags
    OggTitle,  // a title=... Ogg comment
};

struct RealServerCase {
    const char *name;
    std::string (*url)();
    const char *source_mount; // a station source this case starts, or nullptr
    const char *source_kind;
    Titles titles;
    const char *title; // IcyOnAir, IcyChange: the mount; IcyFixed: StreamTitle; OggTitle: the comment's value
    double max_residual_db;
};

std::ostream &operator<<(std::ostream &out, const RealServerCase &c) { return out << c.name; }

std::string Station(const char *mount) { return rig::StationUrl(mount); }
std::string Nginx(const char *path) { return rig::Env("RIG_NGINX_URL") + path; }

// Records the null sink for each case and stops the station source a case
// started.
class RecordedServerTest : public RecordedEngineTest {
protected:
    RecordedServerTest() : RecordedEngineTest("real-servers-") {}

    void SetUp() override {
        REQUIRE_RIG(rig::HaveStation(), "the local station");
        REQUIRE_RIG(rig::HaveServers(), "nginx and MPD (--servers)");
        RecordedEngineTest::SetUp();
    }

    void TearDown() override {
        RecordedEngineTest::TearDown();
        if (!source_mount_.empty())
            rig::Rigctl({"source-stop", source_mount_});
    }

    // A station source in a format of servers.sh (rigctl server-source-start).
    void StartSource(const std::string &mount, const std::string &kind, const std::string &file = "") {
        std::vector<std::string> args{"server-source-start", mount, kind};
        if (!file.empty())
            args.push_back(file);
        const auto started = rig::Rigctl(args);
        ASSERT_EQ(started.exit_code, 0) << started.output;
        source_mount_ = mount;
    }

    // The analysis' JSON report of a stretch of the recording (see
    // audio_analysis.py tone); end_byte -1: to its end.
    std::string ToneReport(long long start_byte, long long end_byte = -1, double freq = kToneHz) const {
        std::vector<std::string> args{"analyze",
                                      "tone",
                                      recording_,
                                      "--start-byte",
                                      std::to_string(start_byte),
                                      "--freq",
                                      std::to_string(freq),
                                      "--residual"};
        if (end_byte >= 0) {
            args.push_back("--end-byte");
            args.push_back(std::to_string(end_byte));
        }
        const auto report = rig::Rigctl(args);
        EXPECT_EQ(report.exit_code, 0) << report.output;
        return report.output;
    }

    static double Field(const std::string &json, const std::string &key) {
        const auto at = json.find("\"" + key + "\": ");
        return at == std::string::npos ? 1e9 : std::atof(json.c_str() + at + key.size() + 4);
    }

    static bool EmptyList(const std::string &json, const std::string &key) {
        return json.find("\"" + key + "\": []") != std::string::npos;
    }

    // The judgement every case shares: a clean tone of freq, unbroken, at
    // its pitch, at least min_sound_s long.
    static void ExpectCleanTone(const std::string &report, double freq, double max_residual_db,
                                double min_sound_s) {
        EXPECT_GT(Field(report, "sound_s"), min_sound_s) << report;
        EXPECT_NEAR(Field(report, "freq_hz"), freq, kPitchToleranceHz) << "off pitch: " << report;
        EXPECT_TRUE(EmptyList(report, "gaps")) << "gaps: " << report;
        EXPECT_TRUE(EmptyList(report, "clicks")) << "clicks: " << report;
        EXPECT_LT(Field(report, "residual_db"), max_residual_db) << "not a clean tone: " << report;
    }

    std::string source_mount_;
};

class RealServerTest : public RecordedServerTest, public ::testing::WithParamInterface<RealServerCase> {
protected:
    void SetUp() override {
        RecordedServerTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure() && GetParam().source_mount)
            StartSource(GetParam().source_mount, GetParam().source_kind);
    }
};

bool HasOggTitle(const char *tags, const std::string &title) {
    const auto comments = OggComments(tags);
    return std::any_of(comments.begin(), comments.end(), [&](const std::string &c) {
        return c.size() == 6 + title.size() && (c.rfind("title=", 0) == 0 || c.rfind("TITLE=", 0) == 0) &&
               c.compare(6, std::string::npos, title) == 0;
    });
}

// A title no earlier case or run has used.
std::string FreshTitle(const std::string &what) {
    static int run = 0;
    return "Real Servers - " + what + " #" + std::to_string(++run) + "-" +
           std::to_string(Clock::now().time_since_epoch().count() % 100000);
}

TEST_P(RealServerTest, PlaysTheToneCleanWithItsTitles) {
    const RealServerCase &c = GetParam();
    const bool icy_set = c.titles == Titles::IcyOnAir || c.titles == Titles::IcyChange;
    std::string icy_title = c.titles == Titles::IcyFixed ? c.title : "";
    if (icy_set) {
        icy_title = FreshTitle(std::string(c.name) + " on air");
        const auto set = rig::Rigctl({"set-title", c.title, icy_title});
        ASSERT_EQ(set.exit_code, 0) << set.output;
    }

    ASSERT_FALSE(HasFatalFailure());
    const long long mark = rig::FileSize(recording_);
    const HSTREAM stream = OpenAndPlay(c.url(), kPlayerFlags, {BASS_SYNC_META, BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    const auto playing = Clock::now();
    if (c.titles == Titles::IcyChange) {
        std::this_thread::sleep_for(kPlayBeforeChange);
        icy_title = FreshTitle(std::string(c.name) + " changed");
        const auto set = rig::Rigctl({"set-title", c.title, icy_title});
        EXPECT_EQ(set.exit_code, 0) << set.output;
        const bool came = syncs_.WaitFor(
            [&](const std::vector<SyncEvent> &events) {
                return std::any_of(events.begin(), events.end(), [&](const SyncEvent &e) {
                    return e.tags.find(icy_title) != std::string::npos;
                });
            },
            kTitleWithin);
        EXPECT_TRUE(came) << "no META sync with \"" << icy_title << "\"";
    }
    std::this_thread::sleep_until(std::max(Clock::now(), playing + kPlay));
    EXPECT_TRUE(syncs_.EventsOf(BASS_SYNC_END).empty()) << "the stream ended";

    std::string titles_seen;
    if (!icy_title.empty()) {
        const char *meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
        titles_seen = meta ? meta : "(none)";
        EXPECT_EQ(titles_seen.rfind("StreamTitle='" + icy_title + "';", 0), 0u) << titles_seen;
    } else if (c.titles == Titles::OggTitle) {
        const char *ogg = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
        for (const auto &comment : OggComments(ogg))
            titles_seen += (titles_seen.empty() ? "" : " | ") + comment;
        EXPECT_TRUE(HasOggTitle(ogg, c.title)) << "no title=" << c.title << " among " << titles_seen;
    }
    EXPECT_TRUE(BASS_StreamFree(stream));
    StopRecording();

    const std::string report = ToneReport(mark);
    std::cout << "[ recording ] " << c.name << ": " << report << "[ titles ] " << c.name << ": "
              << (titles_seen.empty() ? "(none sent)" : titles_seen) << "\n";
    ExpectCleanTone(report, kToneHz, c.max_residual_db, kMinSoundS);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RealServerTest,
    ::testing::Values(RealServerCase{"IcecastMp3At44100", [] { return Station("/256"); }, nullptr, nullptr,
                                     Titles::IcyChange, "/256", kMp3},
                      RealServerCase{"IcecastMp3At48000", [] { return Station("/mp3-48k"); }, "/mp3-48k",
                                     "mp3-48k", Titles::IcyOnAir, "/mp3-48k", kMp3},
                      RealServerCase{"IcecastAacAdts", [] { return Station("/aac"); }, "/aac", "aac",
                                     Titles::IcyChange, "/aac", kAac},
                      RealServerCase{"IcecastOggVorbis", [] { return Station("/ogg"); }, nullptr, nullptr,
                                     Titles::OggTitle, "Rig Ogg Tone", kVorbisOpus},
                      RealServerCase{"IcecastOggOpus", [] { return Station("/opus"); }, "/opus", "opus",
                                     Titles::OggTitle, "Rig Opus Tone", kVorbisOpus},
                      RealServerCase{"IcecastOggFlac", [] { return Station("/flac"); }, "/flac", "flac",
                                     Titles::OggTitle, "Rig FLAC Tone", kLossless},
                      RealServerCase{"MpdHttpdLame", [] { return rig::Env("RIG_MPD_LAME_URL"); }, nullptr,
                                     nullptr, Titles::IcyFixed, "MPD Artist - MPD Tone", kMp3},
                      RealServerCase{"MpdHttpdVorbis", [] { return rig::Env("RIG_MPD_VORBIS_URL"); }, nullptr,
                                     nullptr, Titles::OggTitle, "MPD Tone", kVorbisOpus},
                      RealServerCase{"NginxChunkedProxy", [] { return Nginx("/chunked/256"); }, nullptr,
                                     nullptr, Titles::IcyChange, "/256", kMp3},
                      RealServerCase{"NginxRedirectChain", [] { return Nginx("/redirect/first"); }, nullptr,
                                     nullptr, Titles::IcyOnAir, "/256", kMp3},
                      RealServerCase{"NginxM3u", [] { return Nginx("/playlist/tone.m3u"); }, nullptr, nullptr,
                                     Titles::IcyOnAir, "/256", kMp3},
                      RealServerCase{"NginxPls", [] { return Nginx("/playlist/tone.pls"); }, nullptr, nullptr,
                                     Titles::IcyOnAir, "/256", kMp3},
                      RealServerCase{"NginxMp3LabelledAacp", [] { return Nginx("/wrong-type/tone.mp3"); },
                                     nullptr, nullptr, Titles::None, nullptr, kMp3}),
    [](const auto &test) { return std::string(test.param.name); });

// The chained Ogg Opus capture that Liquidsoap wrote (audio/tests/data): a
// 40 ms untitled link, then "Link One", "Link Two" and "Link Three" (440,
// 550 and 660 Hz, 3 s each), played as nginx serves the file and as the
// station sends it live, round and round. Each new link is reported
// (OGG_CHANGE) when it is heard, with its title; the stretch from one link's
// report to the next is that link's tone, clean, and no gap comes between
// links.
struct CaptureCase {
    const char *name;
    bool live; // fed to the station in real time; else the file from nginx
};

std::ostream &operator<<(std::ostream &out, const CaptureCase &c) { return out << c.name; }

struct CaptureLink {
    const char *title;
    double freq;
};
constexpr CaptureLink kCaptureLinks[] = {{"Link One", 440.0}, {"Link Two", 550.0}, {"Link Three", 660.0}};
constexpr double kLinkEdgeS = 0.25; // left out at each end of a link's stretch

class CaptureTest : public RecordedServerTest, public ::testing::WithParamInterface<CaptureCase> {};

const CaptureLink *LinkOf(const SyncEvent &event) {
    for (const CaptureLink &link : kCaptureLinks)
        if (event.tags.find(std::string("title=") + link.title + "\n") != std::string::npos ||
            event.tags.find(std::string("TITLE=") + link.title + "\n") != std::string::npos)
            return &link;
    return nullptr;
}

TEST_P(CaptureTest, EachLinkIsHeardCleanWithItsTitle) {
    const std::string file = rig::Env("RIG_CAPTURE_FILE");
    ASSERT_FALSE(file.empty()) << "RIG_CAPTURE_FILE is not set";
    const bool live = GetParam().live;
    if (live)
        StartSource("/capture", "ogg-file", file);
    ASSERT_FALSE(HasFatalFailure());

    // The recording grows in real time: a byte offset for a moment.
    const auto t0 = Clock::now();
    const long long m0 = rig::FileSize(recording_);
    const auto byte_at = [&](Clock::time_point at) {
        const auto offset = static_cast<long long>(SecondsBetween(t0, at) * kRecordBytesPerSecond);
        return m0 + offset - offset % 4;
    };

    const HSTREAM stream = OpenAndPlay(live ? rig::StationUrl("/capture") : Nginx("/files/capture.opus"),
                                       kPlayerFlags, {BASS_SYNC_OGG_CHANGE, BASS_SYNC_END});
    ASSERT_NE(stream, 0u);
    if (live) {
        // Two whole titled links and the start of the next, whatever link it joined in.
        EXPECT_TRUE(syncs_.WaitFor(
            [](const std::vector<SyncEvent> &events) {
                int titled = 0;
                for (const SyncEvent &e : events)
                    titled += e.type == BASS_SYNC_OGG_CHANGE && LinkOf(e) ? 1 : 0;
                return titled >= 3;
            },
            30s))
            << "the links stopped changing";
        std::this_thread::sleep_for(500ms);
    } else {
        EXPECT_TRUE(syncs_.WaitForCount(BASS_SYNC_END, 1, 30s)) << "the file did not end";
    }
    BASS_StreamFree(stream);
    const auto freed = Clock::now();
    StopRecording();

    const auto changes = syncs_.EventsOf(BASS_SYNC_OGG_CHANGE);
    const auto ends = syncs_.EventsOf(BASS_SYNC_END);
    std::vector<std::pair<const CaptureLink *, const SyncEvent *>> titled;
    for (const SyncEvent &e : changes)
        if (const CaptureLink *link = LinkOf(e))
            titled.emplace_back(link, &e);
    std::string titles_seen;
    for (const auto &t : titled)
        titles_seen += (titles_seen.empty() ? "" : " -> ") + std::string(t.first->title);
    std::cout << "[ titles ] " << GetParam().name << ": " << changes.size() << " link changes, titled "
              << titles_seen << "\n";
    ASSERT_GE(titled.size(), 3u) << "link titles missing: " << titles_seen;
    for (size_t i = 1; i < titled.size(); ++i) {
        const size_t before = static_cast<size_t>(titled[i - 1].first - kCaptureLinks);
        EXPECT_EQ(titled[i].first, &kCaptureLinks[(before + 1) % 3]) << "links out of order: " << titles_seen;
    }
    if (!live) {
        EXPECT_EQ(titled.front().first, &kCaptureLinks[0]) << titles_seen;
        EXPECT_EQ(titled.size(), 3u) << titles_seen;
    }

    // Each titled link up to the next change (or the end) is its own tone.
    long long span_start = -1, span_end = -1;
    for (size_t i = 0; i < titled.size(); ++i) {
        const SyncEvent &event = *titled[i].second;
        const auto next =
            std::find_if(changes.begin(), changes.end(), [&](const SyncEvent &e) { return e.at > event.at; });
        Clock::time_point until;
        if (next != changes.end())
            until = next->at;
        else if (!ends.empty())
            until = ends.front().at;
        else
            continue; // the last link was cut by the free
        const auto edge = std::chrono::milliseconds(static_cast<int>(kLinkEdgeS * 1000));
        const long long from = byte_at(event.at + edge);
        const long long to = byte_at(until - edge);
        if (span_start < 0)
            span_start = byte_at(event.at);
        span_end = byte_at(std::min(until, freed));
        const std::string report = ToneReport(from, to, titled[i].first->freq);
        std::cout << "[ recording ] " << GetParam().name << " " << titled[i].first->title << ": " << report;
        SCOPED_TRACE(titled[i].first->title);
        ExpectCleanTone(report, titled[i].first->freq, kCaptureResidual,
                        static_cast<double>(to - from) / kRecordBytesPerSecond - 2 * kLinkEdgeS);
    }
    ASSERT_GE(span_start, 0) << "no whole link was heard";
    const std::string whole = ToneReport(span_start, span_end);
    std::cout << "[ recording ] " << GetParam().name << " across the links: " << whole;
    EXPECT_TRUE(EmptyList(whole, "gaps")) << "a gap between links: " << whole;
}

INSTANTIATE_TEST_SUITE_P(Servers, CaptureTest,
                         ::testing::Values(CaptureCase{"LiquidsoapCaptureFromNginx", false},
                                           CaptureCase{"LiquidsoapCaptureLiveOnIcecast", true}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
