/*
 * Passes the newest request between threads through one mutex-guarded optional; closing is final
 * and drops a request not yet taken.
 */
#include "openrequestslot.h"

#include <utility>

void OpenRequestSlot::put(OpenRequest request) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return;
        pending_ = std::move(request);
    }
    changed_.notify_one();
}

std::optional<OpenRequest> OpenRequestSlot::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || pending_.has_value(); });
    if (closed_)
        return std::nullopt;
    std::optional<OpenRequest> request = std::move(pending_);
    // A moved-from optional still has a value, so without this the next take() would return at
    // once with an emptied request.
    pending_.reset();
    return request;
}

void OpenRequestSlot::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        pending_.reset();
    }
    changed_.notify_all();
}
