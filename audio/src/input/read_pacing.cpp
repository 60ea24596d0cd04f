/*
 * Turns the listener's wishes and the read deadline into the answers a download loop needs around
 * each read: end, wait or go on.
 */
#include "input/read_pacing.h"

namespace lumenaudio {

ReadPacing::ReadPacing(Download::Listener &listener, ReadDeadline &deadline)
    : listener_(listener), deadline_(deadline) {}

std::optional<TransferOutcome> ReadPacing::reasonToEnd(bool stopRequested) {
    if (stopRequested)
        return TransferOutcome::Stopped;
    if (deadline_.passed())
        return TransferOutcome::ReadTimedOut;
    if (listener_.stalled())
        return TransferOutcome::Stalled;
    return std::nullopt;
}

ReadPacing::Wait ReadPacing::nextWait(std::chrono::milliseconds longest) {
    const std::chrono::milliseconds pause = listener_.readPause();
    // A zero pause falls through to the data wait, which an armed deadline keeps at 1 ms or more
    // even once it has run out.
    if (pause.count() > 0)
        return {Wait::Kind::Pause, pause};
    return {Wait::Kind::ForData, deadline_.left(longest)};
}

bool ReadPacing::deliver(const std::uint8_t *data, std::size_t size) {
    deadline_.noteData();
    const bool more = listener_.onBody(data, size);
    deadline_.noteData();
    return more;
}

} // namespace lumenaudio
