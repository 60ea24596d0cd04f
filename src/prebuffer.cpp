#include "prebuffer.h"

#include <cmath>
#include <limits>

namespace Prebuffer {

bool progress(quint64 downloaded, quint64 end, quint32 &tenthsOfPercent) {
    constexpr quint64 kUnreadable = std::numeric_limits<quint64>::max();
    if (end == 0 || end == kUnreadable || downloaded == kUnreadable)
        return false;
    const double share = std::floor(double(downloaded) * kFull / double(end) + 0.5);
    tenthsOfPercent = share >= double(std::numeric_limits<quint32>::max())
                          ? std::numeric_limits<quint32>::max()
                          : quint32(share);
    return true;
}

Step advance(quint32 progress, bool finished, bool &stallCheckEnabled, qint32 &ticks, quint64 &checkpoint) {
    if (ticks == 0)
        checkpoint = progress;
    if (finished) {
        ticks = 0;
        checkpoint = 0;
        stallCheckEnabled = true;
        return Step::Complete;
    }
    // A live station's bytes come in bursts, so two ticks 50 ms apart may well
    // show the same progress: only a download that did not move over a whole
    // test period has stalled.
    const bool onTestTick = ticks != 0 && ticks % kStallTestPeriod == 0;
    if (onTestTick) {
        if (stallCheckEnabled && progress == checkpoint) {
            ticks = 0;
            checkpoint = 0;
            stallCheckEnabled = false;
            return Step::RestartStalled;
        }
        checkpoint = progress;
    }
    ++ticks;
    return Step::KeepBuffering;
}

void beginRun(qint32 &ticks, quint64 &checkpoint) {
    ticks = 0;
    checkpoint = 0;
}

} // namespace Prebuffer
