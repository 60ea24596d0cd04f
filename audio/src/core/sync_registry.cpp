/*
 * Keeps a stream's syncs under a mutex and calls them from a copy with the mutex released, so a
 * callback may use the registry itself. A flag and a thread id, under the same mutex, tell close()
 * whether a call is under way and on which thread.
 */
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

void SyncRegistry::run(DWORD type, DWORD channel) {
    // Ends the call in progress even if the callback throws.
    struct CallInProgress {
        SyncRegistry &registry;
        ~CallInProgress() {
            {
                std::lock_guard<std::mutex> lock(registry.mutex_);
                registry.calling_ = false;
            }
            registry.callEnded_.notify_all();
        }
    };
    for (const Sync &sync : ofType(type)) {
        {
            // Checking closed_ and setting calling_ under one lock leaves no gap: either close()
            // sees this call and waits, or this loop sees the close and stops.
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_)
                return;
            calling_ = true;
            callingThread_ = std::this_thread::get_id();
        }
        CallInProgress call{*this};
        sync.proc(sync.handle, channel, 0, sync.user);
    }
}

void SyncRegistry::close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    if (callingThread_ == std::this_thread::get_id())
        return; // from inside a sync callback: it cannot wait for itself
    callEnded_.wait(lock, [this] { return !calling_; });
}

HSYNC nextSyncHandle() {
    static std::atomic<HSYNC> counter{0};
    HSYNC handle = ++counter;
    // Zero is skipped when the counter wraps around.
    if (handle == 0)
        handle = ++counter;
    return handle;
}

} // namespace lumenaudio
