// The syncs set on one stream.
#pragma once

#include "bass.h"

#include <mutex>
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
    // A copy of the syncs of this type, so they can be called with no lock held.
    std::vector<Sync> ofType(DWORD type) const;

private:
    mutable std::mutex mutex_;
    std::vector<Sync> syncs_;
};

// A fresh sync handle; values are never reused within a run.
HSYNC nextSyncHandle();

} // namespace lumenaudio
