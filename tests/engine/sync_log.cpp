/*
 * Records BASS sync callbacks so that tests can wait for them and inspect them. Attach registers
 * OnSync with a probe that names the log and the sync type. OnSync, on whichever thread BASS calls
 * it, builds an event and passes it to Record, which stores it under the mutex and wakes the
 * waiters. The test's thread reads the same list through WaitFor or as copies. The log must
 * outlive its syncs, because each probe points back to it.
 */
#include "sync_log.h"

#include <algorithm>
#include <cstring>

namespace {

// Called inside the callback, so the text is what was in effect when the sync fired. "(null)"
// keeps missing tags distinct from empty ones.
std::string TagsNow(DWORD channel, DWORD type) {
    if (type == BASS_SYNC_META) {
        const char *meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
        return meta ? meta : "(null)";
    }
    if (type == BASS_SYNC_OGG_CHANGE) {
        const char *ogg = BASS_ChannelGetTags(channel, BASS_TAG_OGG);
        if (!ogg)
            return "(null)";
        std::string joined;
        for (const auto &comment : OggComments(ogg))
            joined += comment + "\n";
        return joined;
    }
    return "";
}

} // namespace

// The tags are strings laid end to end, closed by an empty one. After "a=1" the pointer moves 3 +
// 1 = 4 bytes to the next entry. max_entries bounds the walk if the closing empty string is
// absent.
std::vector<std::string> OggComments(const char *tags, size_t max_entries) {
    std::vector<std::string> comments;
    if (!tags)
        return comments;
    for (const char *entry = tags; *entry && comments.size() < max_entries; entry += std::strlen(entry) + 1)
        comments.emplace_back(entry);
    return comments;
}

HSYNC SyncLog::Attach(HSTREAM stream, DWORD type) {
    Probe *probe;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // BASS keeps a pointer to this element, so probes_ must not move its elements when it
        // grows.
        probes_.push_back(Probe{this, type});
        probe = &probes_.back();
    }
    return BASS_ChannelSetSync(stream, type, 0, &SyncLog::OnSync, probe);
}

void CALLBACK SyncLog::OnSync(HSYNC, DWORD channel, DWORD, void *user) {
    const auto *probe = static_cast<Probe *>(user);
    SyncLog &log = *probe->log;
    const int running = ++log.running_;
    int most = log.most_at_once_.load();
    // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends once
    // another thread has stored a value at least as high.
    while (running > most && !log.most_at_once_.compare_exchange_weak(most, running)) {
    }
    // Holding the callback open gives others a chance to overlap with it. The time and tags are
    // taken after the hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(log.hold_ms_.load()));
    SyncEvent event;
    event.type = probe->type;
    event.channel = channel;
    event.thread = std::this_thread::get_id();
    event.at = Clock::now();
    event.tags = TagsNow(channel, probe->type);
    log.Record(std::move(event));
    --log.running_;
}

void SyncLog::Record(SyncEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

std::vector<SyncEvent> SyncLog::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<SyncEvent> SyncLog::EventsOf(DWORD type) const {
    std::vector<SyncEvent> matching;
    for (const auto &event : Events())
        if (event.type == type)
            matching.push_back(event);
    return matching;
}

bool SyncLog::WaitFor(const std::function<bool(const std::vector<SyncEvent> &)> &done,
                      std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // done runs with mutex_ held, so it must use the list it is given; calling Events() from it
    // would deadlock. If the limit passes, the result is done's last answer.
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
}

bool SyncLog::WaitForCount(DWORD type, size_t count, std::chrono::milliseconds limit) const {
    return WaitFor(
        [&](const std::vector<SyncEvent> &events) {
            return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const SyncEvent &e) {
                       return e.type == type;
                   })) >= count;
        },
        limit);
}
