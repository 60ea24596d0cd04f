// lumenaudio-play URL SECONDS [--nosound]
//
// Plays a stream the way the player does: open, wait until the download
// buffer is more than 75 % full (or the server closed), attach the syncs,
// play. Prints the buffer figures, the tags and every sync with its time.
#include "bass.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Set during static initialisation, before main runs, so the printed times also include engine
// start-up, the open and the buffering wait.
const Clock::time_point started = Clock::now();
// Set by the sync callback and polled by main's play loop, possibly on different threads, hence
// atomic.
std::atomic<bool> ended{false};

double seconds() { return std::chrono::duration<double>(Clock::now() - started).count(); }

void printTags(DWORD stream) {
    const char *meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
    std::printf("%7.3f   META: %s\n", seconds(), meta != nullptr ? meta : "(none)");
    const char *ogg = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
    if (ogg == nullptr) {
        std::printf("%7.3f   OGG: (none)\n", seconds());
        return;
    }
    // The OGG tags are strings laid end to end and closed by an empty one: "A=1\0B=2\0\0" prints
    // two lines, as each step skips the text and its terminator.
    for (const char *p = ogg; *p != '\0'; p += std::strlen(p) + 1)
        std::printf("%7.3f   OGG: %s\n", seconds(), p);
}

// `user` carries the sync's name, so one callback serves all three syncs. END only raises the
// flag, leaving main to free the stream; the others print the tags again.
void CALLBACK onSync(HSYNC, DWORD channel, DWORD, void *user) {
    const char *name = static_cast<const char *>(user);
    std::printf("%7.3f sync %s\n", seconds(), name);
    if (std::strcmp(name, "END") == 0)
        ended = true;
    else
        printTags(channel);
    std::fflush(stdout);
}

} // namespace

// Exits with 2 on missing arguments and 1 when the engine or the stream cannot be opened; a failed
// play is only printed.
int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL SECONDS [--nosound]\n", argv[0]);
        return 2;
    }
    const double playSeconds = std::atof(argv[2]);
    const bool noSound = argc > 3 && std::strcmp(argv[3], "--nosound") == 0;
    // Device 0 is BASS's no-sound device, -1 the system default.
    if (!BASS_Init(noSound ? 0 : -1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000);
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);

    const HSTREAM stream = BASS_StreamCreateURL(
        argv[1], 0, BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE, nullptr, nullptr);
    if (stream == 0) {
        std::printf("%7.3f open failed: error %d\n", seconds(), BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    std::printf("%7.3f opened, buffer %llu bytes\n", seconds(),
                static_cast<unsigned long long>(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END)));
    for (;;) {
        const QWORD held = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
        const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
        const QWORD connected = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED);
        // Whole-number form of held / end > 75 %, and strict: with end = 100000, 75000 keeps
        // waiting and 75001 passes. A zero end leaves at once, since no share of it could ever be
        // exceeded.
        if (end == 0 || held * 1000 > end * 750 || connected == 0) {
            std::printf("%7.3f buffered %llu of %llu, connected %llu\n", seconds(),
                        static_cast<unsigned long long>(held), static_cast<unsigned long long>(end),
                        static_cast<unsigned long long>(connected));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    printTags(stream);
    // The names are string literals, so the pointers stay valid for as long as a sync can fire;
    // onSync only reads them.
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, onSync, const_cast<char *>("META"));
    BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, onSync, const_cast<char *>("OGG_CHANGE"));
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, onSync, const_cast<char *>("END"));
    if (!BASS_ChannelPlay(stream, FALSE))
        std::printf("%7.3f play failed: error %d\n", seconds(), BASS_ErrorGetCode());
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 1.0f);
    std::printf("%7.3f playing\n", seconds());
    std::fflush(stdout);
    // SECONDS counts from here, so the open and the buffering are not part of it.
    const auto until = Clock::now() + std::chrono::duration<double>(playSeconds);
    // The flag is checked every 100 ms, so an END may be noticed that much late.
    while (Clock::now() < until && !ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("%7.3f stopping (free: %d)\n", seconds(), BASS_StreamFree(stream));
    BASS_Free();
    return 0;
}
