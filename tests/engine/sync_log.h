// Records the engine's sync callbacks: which sync, on which thread, when,
// and the tags the stream reported from inside the callback (which also
// shows that a callback may call back into the engine).
#pragma once

#include <bass.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

struct SyncEvent {
    DWORD type = 0;
    DWORD channel = 0;
    std::thread::id thread;
    Clock::time_point at;
    // META: the BASS_TAG_META text; OGG_CHANGE: the BASS_TAG_OGG strings
    // joined by '\n'; "(null)" when the engine had none.
    std::string tags;
};

class SyncLog {
public:
    // Sets a sync of this type (param 0) on the stream; 0 when that failed.
    HSYNC Attach(HSTREAM stream, DWORD type);

    std::vector<SyncEvent> Events() const;
    std::vector<SyncEvent> EventsOf(DWORD type) const;

    // Waits until done(events) is true or limit passes; true when done.
    bool WaitFor(const std::function<bool(const std::vector<SyncEvent> &)> &done,
                 std::chrono::milliseconds limit) const;
    bool WaitForCount(DWORD type, size_t count, std::chrono::milliseconds limit) const;

    // Each callback stays this long inside, so overlapping callbacks show.
    void HoldEachCallback(std::chrono::milliseconds hold) { hold_ms_ = static_cast<int>(hold.count()); }
    // The most callbacks that were running at the same moment.
    int MostAtOnce() const { return most_at_once_; }

private:
    struct Probe {
        SyncLog *log;
        DWORD type;
    };
    static void CALLBACK OnSync(HSYNC handle, DWORD channel, DWORD data, void *user);
    void Record(SyncEvent event);

    std::list<Probe> probes_; // stable addresses for the callbacks' user pointers
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SyncEvent> events_;
    std::atomic<int> hold_ms_{0};
    std::atomic<int> running_{0};
    std::atomic<int> most_at_once_{0};
};

// The NUL-separated "key=value" list of BASS_TAG_OGG as strings; empty for
// NULL. At most max_entries are read, so a list that never ends cannot run away.
std::vector<std::string> OggComments(const char *tags, size_t max_entries = 256);
