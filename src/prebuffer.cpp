#include "prebuffer.h"

#include <cmath>
#include <limits>

namespace Prebuffer {

bool progress(quint64 downloaded, quint64 end, quint32 &tenthsOfPercent)
{
    constexpr quint64 kUnreadable = std::numeric_limits<quint64>::max();
    if (end == 0 || end == kUnreadable || downloaded == kUnreadable)
        return false;
    const double share = std::floor(double(downloaded) * kFull / double(end) + 0.5);
    tenthsOfPercent = share >= double(std::numeric_limits<quint32>::max())
                          ? std::numeric_limits<quint32>::max()
                          : quint32(share);
    return true;
}

Step advance(quint32 progress, bool finished, bool &stallCheckEnabled, qint32 &ticks,
             quint64 &checkpoint)
{
    if (ticks == 0)
        checkpoint = progress;
    if (finished) {
        ticks = 0;
        checkpoint = 0;
        stallCheckEnabled = true;
        return Step::Complete;
    }
    const bool onTestTick = ticks != 0 && ticks % kStallTestPeriod == 0;
    if (stallCheckEnabled && onTestTick && progress == checkpoint) {
        ticks = 0;
        checkpoint = 0;
        stallCheckEnabled = false;
        return Step::RestartStalled;
    }
    ++ticks;
    if (ticks % kStallTestPeriod == 0)
        checkpoint = progress;
    return Step::KeepBuffering;
}

} // namespace Prebuffer
