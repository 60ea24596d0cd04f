// The FFmpeg back-end as a module loaded on demand: a process that plays MP3
// over plain http never maps FFmpeg's libraries (nor libcurl's), one that plays Ogg loads the module found
// beside the program, and without the module an Ogg stream fails with the
// codec error while MP3 still plays. The last runs only with
// LUMENAUDIO_FFMPEG_MODULE naming a file that is not there (the ctest
// audio.without_ffmpeg_module does that), or in a build without the module.
#include "bass.h"
#include "decoder/ffmpeg_module.h"
#include "loopback_server.h"
#include "module_presence.h"
#include "mp3_frames.h"
#include "player_flags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using test::Connection;
using test::LoopbackServer;
using test::kPlayerFlags;

constexpr auto kEndDeadline = 10s;

// The mapped files whose paths hold one of names.
std::string mapped(std::initializer_list<const char *> names) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string found;
    while (std::getline(maps, line))
        for (const char *name : names)
            if (line.find(name) != std::string::npos)
                found += line.substr(line.find('/')) + "\n";
    return found;
}

std::string mappedFfmpegLibraries() {
    return mapped({"libavformat", "libavcodec", "libavutil", "libswresample"});
}

bool moduleMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find("lumenaudio-ffmpeg.so") != std::string::npos;
}

bool moduleHiddenByTest() { return std::getenv("LUMENAUDIO_FFMPEG_MODULE") != nullptr; }

bool moduleBuilt() { return test::anyFileExists(ffmpegModuleCandidates()); }

// A body of a type, sent whole.
LoopbackServer::Handler body(const std::string &contentType, std::vector<std::uint8_t> bytes) {
    return [contentType, bytes](Connection &c) {
        c.readRequest();
        c.send("HTTP/1.0 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n");
        c.send(bytes);
    };
}

// One Ogg page's start: the signature is all the back-end choice looks at.
std::vector<std::uint8_t> oggStart() {
    std::vector<std::uint8_t> bytes = {'O', 'g', 'g', 'S', 0, 2};
    bytes.resize(4096, 0);
    return bytes;
}

struct EndWait {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

void CALLBACK markEnded(HSYNC, DWORD, DWORD, void *user) {
    auto *wait = static_cast<EndWait *>(user);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->done = true;
    wait->ended.notify_all();
}

class FfmpegModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    }
    void TearDown() override { BASS_Free(); }

    // Opens and plays the body to its end.
    void playToEnd(const LoopbackServer &server) {
        const HSTREAM stream =
            BASS_StreamCreateURL(server.url("/").c_str(), 0, kPlayerFlags, nullptr, nullptr);
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        EndWait wait;
        ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, markEnded, &wait), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
        std::unique_lock<std::mutex> lock(wait.mutex);
        EXPECT_TRUE(wait.ended.wait_for(lock, kEndDeadline, [&] { return wait.done; })) << "no END";
    }
};

TEST_F(FfmpegModule, Mp3PlaysWithoutFfmpegMapped) {
    LoopbackServer server(body("audio/mpeg", test::silentMp3(60)));
    playToEnd(server);
    EXPECT_EQ(mappedFfmpegLibraries(), "") << "FFmpeg mapped for an MP3 stream";
    EXPECT_FALSE(moduleMapped());
    // Plain http is the engine's own client's: no libcurl, no TLS library.
    EXPECT_EQ(mapped({"libcurl", "lumenaudio-curl", "libssl", "libcrypto", "libgnutls"}), "");
}

TEST_F(FfmpegModule, OggLoadsTheModuleBesideTheProgram) {
    if (moduleHiddenByTest())
        GTEST_SKIP() << "the module is hidden from this run";
    if (!moduleBuilt())
        GTEST_SKIP() << "this build has no FFmpeg module";
    ASSERT_FALSE(moduleMapped());
    LoopbackServer server(body("application/ogg", oggStart()));
    // Zeros after the signature are no Ogg stream: FFmpeg, loaded, says so.
    EXPECT_EQ(BASS_StreamCreateURL(server.url("/").c_str(), 0, kPlayerFlags, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_TRUE(moduleMapped()) << "looked in: " << ffmpegModuleCandidates().front();
}

TEST_F(FfmpegModule, WithoutTheModuleOggFailsAsNoCodecAndMp3StillPlays) {
    if (!moduleHiddenByTest() && moduleBuilt())
        GTEST_SKIP() << "runs with LUMENAUDIO_FFMPEG_MODULE naming a missing file, or without the module";
    if (moduleHiddenByTest()) {
        EXPECT_EQ(ffmpegModuleCandidates().size(), 1u) << "only the chosen path is tried";
    }
    LoopbackServer ogg(body("application/ogg", oggStart()));
    EXPECT_EQ(BASS_StreamCreateURL(ogg.url("/").c_str(), 0, kPlayerFlags, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);
    LoopbackServer mp3(body("audio/mpeg", test::silentMp3(60)));
    playToEnd(mp3);
    EXPECT_EQ(mappedFfmpegLibraries(), "");
}

} // namespace
} // namespace lumenaudio
