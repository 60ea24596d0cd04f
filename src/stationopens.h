#pragma once

#include <QtGlobal>

// The opens of the station stream as the GUI thread sees them. Each open the
// worker runs gets a number, its generation; its result, and the titles and
// the end of the stream it yields, carry that number back. Only the current
// generation may change what the listener sees and hears: anything that
// arrives for another one is stale and is dropped. GUI thread only.
class StationOpens {
public:
    using Generation = quint64;
    static constexpr Generation kNone = 0;

    enum class Verdict {
        Stale,           // nobody waits for this open any more: free what it yielded
        Opened,          // its stream becomes the station stream
        FailedListening, // the listener wants the station: reconnect
        FailedStopped,   // an open started from the stopped state failed: stay stopped
    };

    // An open is wanted. `listening` says the listener is already listening (a
    // restart or a reconnect) rather than starting from the stopped state.
    // Returns the generation of a new open for the worker, or kNone when the
    // open under way serves this request too (it becomes current again, even
    // after a stop).
    Generation request(bool listening);
    // The listener stopped: no generation is current any more.
    void cancel();
    // The worker finished the open `generation`; `opened` says it yielded a stream.
    Verdict finish(Generation generation, bool opened);

    bool isCurrent(Generation generation) const;
    Generation current() const { return current_; }
    bool openUnderWay() const { return underWay_ != kNone; }

private:
    Generation last_ = kNone;
    Generation current_ = kNone;
    Generation underWay_ = kNone;
    bool listening_ = false;
};
