#pragma once

#include <QtGlobal>

// Prebuffering arithmetic: how full the download buffer is, when playback may
// start, and when a download that stopped moving is reopened.
namespace Prebuffer {

// Progress is counted in tenths of a percent of the download buffer.
constexpr quint32 kFull = 1000;
// Playback starts once the progress is above this (75.0 %).
constexpr quint32 kStartAbove = 750;
// The stall test compares the progress with the one kept seven ticks earlier.
constexpr qint32 kStallTestPeriod = 7;

// D x 1000 / E rounded to the nearest integer, halves up. Nothing is known
// when E is 0 or either position could not be read (all bits set): then
// the result is empty and the caller treats the buffer as complete.
bool progress(quint64 downloaded, quint64 end, quint32 &tenthsOfPercent);

enum class Step { KeepBuffering, Complete, RestartStalled };

// One tick of the prebuffer monitor after the progress was measured. `finished`
// says that the tick completes (progress above kStartAbove, the server closed
// the connection, or nothing could be measured). Updates the stall counters:
// the checkpoint is taken on tick 1 and tested on ticks 8, 15, ..., each test
// comparing with the progress seven ticks (350 ms) before and keeping the new
// one; completion re-arms the stall test, a restart disarms it until a
// completion.
Step advance(quint32 progress, bool finished, bool &stallCheckEnabled, qint32 &ticks, quint64 &checkpoint);

// A stream that starts prebuffering counts its own ticks: a run cut short
// before (by a new request or a stop) leaves nothing behind.
void beginRun(qint32 &ticks, quint64 &checkpoint);

} // namespace Prebuffer
