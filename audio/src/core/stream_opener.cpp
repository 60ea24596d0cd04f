/*
 * Tries URLs one at a time from a double-ended queue until one yields a stream. A playlist answer
 * puts its entries at the front of the queue, so they are tried before what was already waiting.
 * An engine or timeout error ends the open at once, while other failures move on to the next
 * candidate.
 */
#include "core/stream_opener.h"

#include "util/log.h"

namespace lumenaudio {

// The time limit runs from construction, not from open(), and all attempts share it.
StreamOpener::StreamOpener(std::string url, std::chrono::milliseconds timeout, Attempt attempt)
    : attempt_(std::move(attempt)),
      deadline_(Clock::now() + timeout), candidates_{Candidate{std::move(url), 0}} {}

std::shared_ptr<Stream> StreamOpener::open(int &error) {
    error = BASS_ERROR_FILEOPEN;
    for (int attempt = 0; attempt < kMaxConnectionAttempts && !candidates_.empty(); ++attempt) {
        const Candidate candidate = std::move(candidates_.front());
        candidates_.pop_front();
        logDebug("opening %s", redactUrl(candidate.url).c_str());
        OpenResult result;
        std::shared_ptr<Stream> stream = attempt_(candidate.url, deadline_, result);
        if (stream) {
            error = BASS_OK;
            return stream;
        }
        if (result.error == BASS_ERROR_INIT || result.error == BASS_ERROR_TIMEOUT) {
            error = result.error; // the engine is gone, or the time is up for every candidate
            return nullptr;
        }
        if (!result.isPlaylist) {
            error = result.error;
            continue;
        }
        // Entries at depth 3 are still tried, but a playlist found there is not followed.
        if (candidate.depth >= kMaxPlaylistDepth) {
            error = BASS_ERROR_FILEOPEN;
            continue;
        }
        if (result.playlistEntries.empty()) {
            error = BASS_ERROR_FILEFORM;
            continue;
        }
        // Pushing in reverse keeps playlist order: with c waiting, entries a, b give a, b, c.
        for (auto it = result.playlistEntries.rbegin(); it != result.playlistEntries.rend(); ++it)
            candidates_.push_front(Candidate{std::move(*it), candidate.depth + 1});
    }
    return nullptr;
}

} // namespace lumenaudio
