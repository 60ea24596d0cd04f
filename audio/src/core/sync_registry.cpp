#include "core/sync_registry.h"

#include <atomic>

namespace lumenaudio {

void SyncRegistry::add(const Sync &sync) {
    std::lock_guard<std::mutex> lock(mutex_);
    syncs_.push_back(sync);
}

std::vector<Sync> SyncRegistry::ofType(DWORD type) const {
    std::vector<Sync> matching;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Sync &sync : syncs_)
        if (sync.type == type)
            matching.push_back(sync);
    return matching;
}

HSYNC nextSyncHandle() {
    static std::atomic<HSYNC> counter{0};
    HSYNC handle = ++counter;
    if (handle == 0)
        handle = ++counter;
    return handle;
}

} // namespace lumenaudio
