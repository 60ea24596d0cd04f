// Opening a URL for BASS_StreamCreateURL: the URL itself and, when it
// answers with a playlist, the playlist's entries, depth first (a
// playlist's entries before its siblings), until one plays. The opener owns
// the URLs still to try, how deep each lies in playlists, the connections
// made so far and the open's one deadline; the engine makes each attempt.
#pragma once

#include "core/stream.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace lumenaudio {

class StreamOpener {
public:
    using Clock = std::chrono::steady_clock;
    // Playlists may point to playlists, but not without end.
    static constexpr int kMaxPlaylistDepth = 3;
    // Connections one open may make while following playlists.
    static constexpr int kMaxConnectionAttempts = 16;

    // One connection to url: a stream ready to play, or nullptr with
    // result saying why not or which entries to follow. May throw when no
    // thread can be made or memory ran out; the open then ends with it.
    using Attempt = std::function<std::shared_ptr<Stream>(const std::string &url, Clock::time_point deadline,
                                                          OpenResult &result)>;

    StreamOpener(std::string url, std::chrono::milliseconds timeout, Attempt attempt);

    // The first candidate that plays; nullptr with error set when none does.
    std::shared_ptr<Stream> open(int &error);

private:
    struct Candidate {
        std::string url;
        int depth; // 0 for the URL asked for, 1 for its playlist's entries ...
    };

    const Attempt attempt_;
    const Clock::time_point deadline_;
    std::deque<Candidate> candidates_;
};

} // namespace lumenaudio
