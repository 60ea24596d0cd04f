// The syncs set on one stream, and their calls.
//
// Once closed, no sync of the stream is called any more: close() waits for
// a call that is under way on another thread (the callback thread), and
// returns at once when called from inside a sync callback itself.
#pragma once

#include "bass.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenaudio {

struct Sync {
    HSYNC handle;
    DWORD type;
    SYNCPROC *proc;
    void *user;
};

class SyncRegistry {
public:
    void add(const Sync &sync);
    // Calls the syncs of this type one after another, with no lock held,
    // until the registry is closed. On the callback thread only.
    void run(DWORD type, DWORD channel);
    void close();

private:
    // A copy of the syncs of this type, so they can be called with no lock held.
    std::vector<Sync> ofType(DWORD type) const;

    mutable std::mutex mutex_;
    std::condition_variable callEnded_;
    std::vector<Sync> syncs_;
    bool closed_ = false;
    bool calling_ = false;
    std::thread::id callingThread_;
};

// A fresh sync handle; values are never reused within a run.
HSYNC nextSyncHandle();

} // namespace lumenaudio
