// What both downloads (the engine's own client and libcurl's) do between two
// reads of a response body, and with the bytes they read: the one place that
// says in which order a transfer ends (a stop, the read time-out, bytes too
// few to play) and when the download may leave arriving bytes in the socket
// for its listener's read pause, to take what came meanwhile in one batch.
//
// The waits themselves stay each client's: the own client sleeps on its stop
// event or waits for its socket together with it (poll_wait.h); libcurl's
// sleeps on a condition variable or in curl_multi_poll, which
// curl_multi_wakeup ends.
//
// Download thread only. It refers to the download's listener and read
// deadline, which outlive it; the deadline may be armed from any thread
// (read_deadline.h).
#pragma once

#include "input/download.h"
#include "input/read_deadline.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumenaudio {

class ReadPacing {
public:
    // How the download waits before its next read.
    struct Wait {
        enum class Kind {
            Pause,   // sleeps for duration unless stopped; bytes wait in the socket
            ForData, // waits for bytes (or a stop) at most duration
        };
        Kind kind;
        std::chrono::milliseconds duration;
    };

    ReadPacing(Download::Listener &listener, ReadDeadline &deadline);

    // Why the transfer ends before its next read, nullopt to read on. In this
    // order: a stop, the read time-out passed, the listener finds what comes
    // too few to play; the listener is asked only when neither of the first
    // two holds.
    std::optional<TransferOutcome> reasonToEnd(bool stopRequested);
    // The listener's read pause while it asks for one, whole: a silence that
    // falls into it is judged when it is over. Otherwise a wait for bytes
    // until the read deadline passes, at most longest.
    Wait nextWait(std::chrono::milliseconds longest);
    // Hands body bytes that came to the listener; false when it wants no
    // more. The silence starts over as they come and again once the listener
    // returns: time it spends waiting for room in its buffer is not silence
    // on the wire.
    bool deliver(const std::uint8_t *data, std::size_t size);

private:
    Download::Listener &listener_;
    ReadDeadline &deadline_;
};

} // namespace lumenaudio
