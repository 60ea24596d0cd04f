#include "core/arrival_rate.h"

namespace lumenaudio {

void ArrivalRate::add(std::size_t size, Clock::time_point now) {
    if (measured_)
        return;
    if (!started_) {
        started_ = true;
        lastArrival_ = now;
        windowStart_ = now + kSettle;
        return;
    }
    if (now - lastArrival_ > kLongGap) {
        // These bytes waited out the gap; the window starts after them.
        windowStart_ = now;
        windowBytes_ = 0;
        lastArrival_ = now;
        return;
    }
    lastArrival_ = now;
    if (now < windowStart_)
        return;
    windowBytes_ += size;
    if (now - windowStart_ < kWindow)
        return;
    // Up to these bytes: a station that sends a page a second is measured
    // as soon as the page after the window's end is there.
    measured_ = static_cast<double>(windowBytes_) / std::chrono::duration<double>(now - windowStart_).count();
}

} // namespace lumenaudio
