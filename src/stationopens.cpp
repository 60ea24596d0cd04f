/*
 * Numbers the opens and decides by that number whether a result still counts.
 */
#include "stationopens.h"

StationOpens::Generation StationOpens::request(bool listening) {
    listening_ = listening;
    if (underWay_ != kNone) {
        // If open 1 was cancelled while running, a new request makes 1 current again and starts no
        // second open.
        current_ = underWay_;
        return kNone;
    }
    underWay_ = current_ = ++last_;
    return current_;
}

void StationOpens::cancel() { current_ = kNone; }

StationOpens::Verdict StationOpens::finish(Generation generation, bool opened) {
    // Cleared for a stale result too, or later requests would go on waiting for a finished open.
    if (generation == underWay_)
        underWay_ = kNone;
    if (!isCurrent(generation))
        return Verdict::Stale;
    if (opened)
        return Verdict::Opened;
    current_ = kNone;
    return listening_ ? Verdict::FailedListening : Verdict::FailedStopped;
}

bool StationOpens::isCurrent(Generation generation) const {
    return generation != kNone && generation == current_;
}
