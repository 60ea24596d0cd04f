// Plays a stream through the engine the way the player does: open with the
// player's flags and network settings, wait until more than 75 % of the
// download buffer is filled (or the connection closed), set the syncs, play
// at volume 1.0 on the default output, and keep playing until the run's
// wall-clock budget is spent. Then free the stream and the engine.
//
//   lumenaudio_engine_bench URL SECONDS [--at-once]
//
// --at-once plays as soon as the stream is open, without the player's wait
// for the download buffer (as mpg123 starts on the first bytes): what the
// engine itself takes from open to sound.
//
// SECONDS counts from the program's start, so the open and the prebuffer
// wait are part of it, as they are for a player started by hand. Progress
// lines go to standard error; run.sh measures the process from outside.
#include <bass.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultDevice = -1;
constexpr DWORD kOutputRate = 44100;
constexpr DWORD kPlayerFlags = BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE;
constexpr DWORD kConnectTimeoutMs = 30000;
constexpr DWORD kUpdatePeriodMs = 40;
constexpr auto kPrebufferTick = std::chrono::milliseconds(50);
constexpr double kPrebufferThreshold = 750.0; // tenths of a percent
constexpr QWORD kPositionError = static_cast<QWORD>(-1);

void CALLBACK IgnoreDownload(const void *, DWORD, void *) {}
void CALLBACK IgnoreSync(HSYNC, DWORD, DWORD, void *) {}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool PrebufferDone(HSTREAM stream) {
    const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    if (downloaded == kPositionError || end == kPositionError || end == 0)
        return true;
    const double progress =
        std::floor(static_cast<double>(downloaded) * 1000.0 / static_cast<double>(end) + 0.5);
    return progress > kPrebufferThreshold || BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) == 0;
}

} // namespace

int main(int argc, char **argv) {
    const bool atOnce = argc == 4 && std::strcmp(argv[3], "--at-once") == 0;
    if (argc != 3 && !atOnce) {
        std::fprintf(stderr, "usage: %s URL SECONDS [--at-once]\n", argv[0]);
        return 2;
    }
    const auto start = Clock::now();
    const char *url = argv[1];
    const double budget_s = std::atof(argv[2]);

    if (!BASS_Init(kDefaultDevice, kOutputRate, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: error %d\n", BASS_ErrorGetCode());
        return 1;
    }
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kConnectTimeoutMs);
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kUpdatePeriodMs);

    const HSTREAM stream = BASS_StreamCreateURL(url, 0, kPlayerFlags, &IgnoreDownload, nullptr);
    if (!stream) {
        std::fprintf(stderr, "cannot open %s: error %d\n", url, BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    const double opened_s = SecondsSince(start);
    while (!atOnce && !PrebufferDone(stream) && SecondsSince(start) < budget_s)
        std::this_thread::sleep_for(kPrebufferTick);
    const double prebuffered_s = SecondsSince(start);

    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &IgnoreSync, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, &IgnoreSync, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &IgnoreSync, nullptr);
    if (!BASS_ChannelPlay(stream, FALSE))
        std::fprintf(stderr, "BASS_ChannelPlay failed: error %d\n", BASS_ErrorGetCode());
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 1.0f);
    std::fprintf(stderr, "engine: opened after %.3f s, playing after %.3f s (buffer %llu bytes)\n", opened_s,
                 prebuffered_s,
                 static_cast<unsigned long long>(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END)));

    const auto remaining = std::chrono::duration<double>(budget_s - SecondsSince(start));
    if (remaining.count() > 0)
        std::this_thread::sleep_for(remaining);
    BASS_StreamFree(stream);
    BASS_Free();
    return 0;
}
