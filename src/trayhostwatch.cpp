/*
 * Polls a probe with a timer until it reports a host.
 */
#include "trayhostwatch.h"

#include <utility>

TrayHostWatch::TrayHostWatch(HostProbe hostIsThere, std::chrono::milliseconds grace,
                             std::chrono::milliseconds pollInterval, QObject *parent)
    : QObject(parent), hostIsThere_(std::move(hostIsThere)), grace_(grace) {
    timer_.setInterval(pollInterval);
    connect(&timer_, &QTimer::timeout, this, &TrayHostWatch::check);
}

bool TrayHostWatch::start() {
    reportedMissing_ = false;
    // Started before the probe, so the time a slow probe takes counts towards the grace period.
    sinceStart_.start();
    if (hostIsThere_())
        return true;
    timer_.start();
    return false;
}

void TrayHostWatch::check() {
    if (hostIsThere_()) {
        // Stopped before the signal, so a slot already sees isWatching() as false and may call
        // start() again.
        timer_.stop();
        emit arrived();
        return;
    }
    if (!reportedMissing_ && std::chrono::milliseconds(sinceStart_.elapsed()) >= grace_) {
        reportedMissing_ = true;
        emit missing();
    }
}
