// The C interface end to end on the no-sound device, against scripted
// servers on loopback: what each bad answer ends as, positions, tags and
// syncs. The contracts every C function keeps (handles, the per-thread error
// code, frees during an open or a stalled read, no proxy) are tested
// black-box in tests/engine.
#include "bass.h"
#include "decoder/ffmpeg_module.h"
#include "icy_body.h"
#include "loopback_server.h"
#include "module_presence.h"
#include "mp3_frames.h"
#include "player_flags.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Connection;
using test::LoopbackServer;
using test::kPlayerFlags;
using test::waitUntil;

// Upper bound for the waits on the engine; a wait returns as soon as its condition holds. It has
// to outlast the longest playback here, 6.5 s of audio that must be heard up to its END.
constexpr auto kDeadline = 10s;

// Gives a test an initialised no-sound device and known network settings. The engine's state is
// shared by the whole process and a second BASS_Init fails, so TearDown has to free it before the
// next test starts.
class BassApi : public ::testing::Test {
protected:
    // The settings are written again for each test because some tests change them, such as the
    // time-out of 300 ms. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
        // The playlist cases depend on this: the engine has to follow the entries itself.
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
        // A null pointer clears the proxy, so that requests go straight to the loopback server.
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    }
    void TearDown() override { BASS_Free(); }
};

// A plain TEST, since the fixture's BASS_Init would spoil the first half. The order matters: calls
// before any init, a device that does not exist, one good init, a second one, then the free.
TEST(BassApiLifetime, InitFreeAndVersion) {
    // The high word holds the main version, 0x0204 for 2.4; the shift drops the low word, which
    // may differ.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    // The missing init has to be noticed before any connection is tried, or the code would tell of
    // the network instead.
    EXPECT_EQ(BASS_StreamCreateURL("http://127.0.0.1:1/", 0, kPlayerFlags, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Init(7, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // Also shows that the failed init of device 7 left nothing initialised, as that would end in
    // BASS_ERROR_ALREADY.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_Free());
    // A call that succeeds resets the code, so the ALREADY from before must be gone.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

// Runs without BASS_Init: settings can be written and read with no device open. The three values
// differ, so a mix-up between options would show.
TEST(BassApiLifetime, ConfigKeepsItsValues) {
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT), 30000u);
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 40));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 40u);
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_FLOATDSP), 1u);
    EXPECT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, "proxy.example:3128"));
    EXPECT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr));
    EXPECT_FALSE(BASS_SetConfig(9999, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// Runs each scripted answer through a full open and checks the error code. FILEOPEN stands for a
// resource that could not be reached, FILEFORM for one that was reached but gave nothing playable.
TEST_F(BassApi, OpenFailuresTellWhatFailed) {
    struct Case {
        const char *name;
        LoopbackServer::Handler handler;
        int error;
    };
    const std::vector<Case> cases = {
        {"HTTP error status",
         [](Connection &c) {
             c.readRequest();
             c.send("HTTP/1.0 404 Not Found\r\n\r\n");
         },
         BASS_ERROR_FILEOPEN},
        {"redirect loop",
         [](Connection &c) {
             c.readRequest();
             // Every path gets this same answer, so /x leads to /loop and /loop to itself. The
             // open must give up by itself.
             c.send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
         },
         BASS_ERROR_FILEOPEN},
        {"endless head",
         [](Connection &c) {
             c.readRequest();
             c.send("ICY 200 OK\r\n");
             // The blank line that ends a head never comes, only lines of 114 bytes. The loop
             // stops when send fails, so the engine has to drop the connection although data keeps
             // arriving.
             while (c.send("icy-notice: " + std::string(100, 'n') + "\r\n")) {
             }
         },
         BASS_ERROR_FILEOPEN},
        {"empty body",
         [](Connection &c) {
             c.readRequest();
             c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
         },
         BASS_ERROR_FILEFORM},
        {"garbage that is no audio",
         [](Connection &c) {
             c.readRequest();
             std::string junk;
             // The text is 24 characters long, so i % 24 leaves out its closing NUL. 20000 bytes
             // make 833 whole repeats and 8 characters more.
             for (int i = 0; i < 20000; ++i)
                 junk.push_back(static_cast<char>("<html>lorem ipsum</html>"[i % 24]));
             c.send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + junk);
         },
         // FFmpeg's demuxer finds no format in it; without the module (a
         // build that has none) no codec is there to try.
         test::anyFileExists(ffmpegModuleCandidates()) ? BASS_ERROR_FILEFORM : BASS_ERROR_CODEC},
        {"playlist with nothing to follow",
         [](Connection &c) {
             c.readRequest();
             // No entry is an absolute http URL: one is a local file, one is ftp and one has no
             // scheme. The playlist itself loads, hence FILEFORM and not FILEOPEN.
             c.send("HTTP/1.0 200 OK\r\nContent-Type: "
                    "audio/x-scpls\r\n\r\n[playlist]\nFile1=file:///etc/passwd\n"
                    "File2=ftp://x/y\nFile3=relative.mp3\n");
         },
         BASS_ERROR_FILEFORM},
        {"playlist that names itself",
         [](Connection &c) {
             const std::string request = c.readRequest();
             // The handler has no access to the server object, so it takes the address and port
             // from the client's own Host header: 6 skips "Host: ", and the rest is cut at the
             // line end below.
             const std::string host = request.substr(request.find("Host: ") + 6);
             c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\nhttp://" +
                    host.substr(0, host.find("\r\n")) + "/self.m3u\n");
         },
         BASS_ERROR_FILEOPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.handler);
        EXPECT_EQ(BASS_StreamCreateURL(server.url("/x").c_str(), 0, kPlayerFlags, nullptr, nullptr), 0u);
        // Read straight after the open, because the next engine call on this thread may replace
        // the code.
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
}

// Separates URLs refused for what they are (ILLPARAM) from a good URL whose port has no listener
// (NONET).
TEST_F(BassApi, BadUrlsAndRefusedConnections) {
    for (const char *url : {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://", "no url at all"}) {
        EXPECT_EQ(BASS_StreamCreateURL(url, 0, kPlayerFlags, nullptr, nullptr), 0u) << url;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM) << url;
    }
    EXPECT_EQ(BASS_StreamCreateURL(nullptr, 0, kPlayerFlags, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    const std::string refused = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/";
    EXPECT_EQ(BASS_StreamCreateURL(refused.c_str(), 0, kPlayerFlags, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NONET);
}

TEST_F(BassApi, ServerSilentBeforeTheHeadTimesOut) {
    LoopbackServer server([](Connection &c) {
        c.readRequest();
        c.stall();
    });
    // Lowered from the fixture's 5000 ms to keep the test short; it must be set before the open it
    // applies to.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 300);
    EXPECT_EQ(BASS_StreamCreateURL(server.url("/").c_str(), 0, kPlayerFlags, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
}

TEST_F(BassApi, PlaylistIsFollowedToTheStream) {
    // The handler needs the server's own URL, which exists only after construction. It captures
    // the pointer by reference and reads it when a client connects, by which time it is assigned.
    std::unique_ptr<LoopbackServer> server;
    server = std::make_unique<LoopbackServer>([&server](Connection &c) {
        const std::string request = c.readRequest();
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // playlist request gets the list, whose first entry must be skipped; the request for /256
        // falls through to the audio.
        if (request.rfind("GET /listen.pls", 0) == 0) {
            c.send("HTTP/1.0 200 OK\r\nContent-Type: "
                   "audio/x-scpls\r\n\r\n[playlist]\nFile1=file:///nope\nFile2=" +
                   server->url("/256") + "\n");
            return;
        }
        c.send("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        c.send(test::silentMp3(40));
    });
    const HSTREAM stream =
        BASS_StreamCreateURL(server->url("/listen.pls").c_str(), 0, kPlayerFlags, nullptr, nullptr);
    EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// Collects what the sync callbacks report while the test thread waits. The three vectors grow
// together under the mutex, so one index means the same event in each. Set played before playback
// starts, as add() measures from it.
struct SyncLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events; // "META:<tags>" or "END"
    std::vector<std::thread::id> threads;
    Clock::time_point played{};
    std::vector<double> secondsAfterPlay;

    void add(const std::string &event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
        secondsAfterPlay.push_back(std::chrono::duration<double>(Clock::now() - played).count());
        changed.notify_all();
    }
    // Counts events that came before the call too, so none is missed. Returns false if fewer than
    // count arrive by the deadline.
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kDeadline, [&] { return events.size() >= count; });
    }
};

// Serves both the META and the OGG_CHANGE sync. The tags are copied into the log, and a null
// pointer becomes "(null)" because a std::string cannot be built from one.
void CALLBACK onMeta(HSYNC, DWORD channel, DWORD, void *user) {
    // A callback may call back into the engine.
    const char *tags = BASS_ChannelGetTags(channel, BASS_TAG_META);
    static_cast<SyncLog *>(user)->add(std::string("META:") + (tags != nullptr ? tags : "(null)"));
}

void CALLBACK onEnd(HSYNC, DWORD, DWORD, void *user) { static_cast<SyncLog *>(user)->add("END"); }

TEST_F(BassApi, IcyStreamPositionsTagsAndSyncsWhenHeard) {
    constexpr std::size_t kMetaint = 4000;
    const auto audio = test::silentMp3(250); // 6.5 s, more than the buffer holds
    // Slot 0 names the first title; the title changes at audio byte 40000,
    // about 1.2 s into the stream.
    std::vector<std::string> titles(10, "");
    titles[0] = "StreamTitle='First';StreamUrl='';";
    // Slot 9 follows ten runs of 4000 audio bytes, 40000 in all. At 256 kbit/s, or 32000 bytes a
    // second, that is 1.25 s.
    titles[9] = "StreamTitle='Second';";
    const auto body = test::icyBody(audio, kMetaint, titles);
    std::atomic<bool> release{false};
    LoopbackServer server([&](Connection &c) {
        c.readRequest();
        c.send("ICY 200 OK\r\nicy-metaint: " + std::to_string(kMetaint) +
               "\r\nContent-Type: audio/mpeg\r\n\r\n");
        c.send(body);
        // The connection stays open until the test has looked at it.
        while (!release && c.pause(10ms)) {
        }
    });

    std::vector<std::string> downloadCalls;
    std::mutex downloadMutex;
    struct DownloadLog {
        std::vector<std::string> *calls;
        std::mutex *mutex;
    } downloadLog{&downloadCalls, &downloadMutex};
    // Captures nothing, as it must convert to a plain function pointer; its state comes in through
    // user.
    DOWNLOADPROC *downloadProc = [](const void *buffer, DWORD length, void *user) {
        auto *log = static_cast<DownloadLog *>(user);
        std::lock_guard<std::mutex> lock(*log->mutex);
        // Keeps only the first block, which should be the head, and a mark for the null buffer at
        // the end. Audio blocks in between are dropped.
        if (log->calls->empty() && buffer != nullptr)
            log->calls->push_back(std::string(static_cast<const char *>(buffer), length));
        else if (buffer == nullptr)
            log->calls->push_back("END");
    };

    const HSTREAM stream =
        BASS_StreamCreateURL(server.url("/256").c_str(), 0, kPlayerFlags, downloadProc, &downloadLog);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    EXPECT_EQ(end, 160000u) << "5 s of a 256 kbit/s stream";
    // 6.5 s of audio is about 208000 bytes, more than the 160000 the buffer takes, so it can fill
    // up without playback.
    EXPECT_TRUE(waitUntil([&] { return BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) == end; },
                          kDeadline))
        << "the buffer fills while nothing plays";
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED), 1u);
    // The second title lies at byte 40000 and is already in the buffer, yet the tag must still
    // name the first, as nothing has been played.
    EXPECT_STREQ(BASS_ChannelGetTags(stream, BASS_TAG_META), "StreamTitle='First';StreamUrl='';");
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_OGG), nullptr);
    {
        std::lock_guard<std::mutex> lock(downloadMutex);
        ASSERT_FALSE(downloadCalls.empty());
        // The length 11 makes the NUL after the 10 characters part of the comparison: the head's
        // lines are separated by NULs.
        EXPECT_EQ(downloadCalls[0].rfind(std::string("ICY 200 OK\0", 11), 0), 0u)
            << "STATUS: the head comes first";
    }

    SyncLog log;
    EXPECT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, onMeta, &log), 0u);
    // An Ogg change must not fire on an MP3 stream; if it did, onMeta would log an extra event and
    // the exact comparison below would fail.
    EXPECT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, onMeta, &log), 0u);
    EXPECT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, onEnd, &log), 0u);
    // Lets the server close the connection. The head gives no length, so the stream can end only
    // then.
    release = true;
    log.played = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 1.0f));

    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.events, (std::vector<std::string>{"META:StreamTitle='Second';", "END"}));
    // The change was downloaded before playback began; it is reported when
    // the audio after it is heard, about 1.2 s in.
    EXPECT_GT(log.secondsAfterPlay[0], 0.8);
    EXPECT_GT(log.secondsAfterPlay[1], log.secondsAfterPlay[0]);
    // Syncs have to come from a thread of the engine, not from the one that called it.
    for (const auto &id : log.threads)
        EXPECT_NE(id, std::this_thread::get_id());

    // AUTOFREE: the stream goes away after END; the handle is then unknown.
    EXPECT_TRUE(waitUntil([&] { return BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END) == QWORD(-1); },
                          kDeadline));
    // The engine has already freed the stream, so a late free by the caller must fail cleanly with
    // an unknown handle.
    EXPECT_FALSE(BASS_StreamFree(stream));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    std::lock_guard<std::mutex> lock(downloadMutex);
    EXPECT_EQ(downloadCalls.back(), "END");
}

TEST_F(BassApi, ConnectionClosedMidFrameEndsCleanly) {
    LoopbackServer server([](Connection &c) {
        c.readRequest();
        c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        auto audio = test::silentMp3(12);
        // A frame is roughly 830 bytes (26 ms at 32000 bytes a second), so 11 stay whole and the
        // twelfth loses its tail.
        audio.resize(audio.size() - 300); // the last frame is cut off
        c.send(audio);
    });
    const HSTREAM stream = BASS_StreamCreateURL(server.url("/").c_str(), 0, kPlayerFlags, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    // Playback starts only after the connection is known to be gone, so what is heard comes from
    // the buffer alone and END must still follow.
    EXPECT_TRUE(waitUntil([&] { return BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) == 0; },
                          kDeadline));
    SyncLog log;
    // Set before playback, which lasts only about 0.3 s.
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, onEnd, &log);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.events[0], "END");
}

} // namespace
} // namespace lumenaudio
