#pragma once

// The stream engine's shared state and its two helper objects: the opening
// worker `streamThread` and the relay `mgh`, which carries events from the
// worker and the audio engine's threads to the window on the GUI thread.

#include "atomicclock.h"
#include "bass.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

// The opening worker: each run opens `url` once and ends.
class MyThread : public QThread
{
    Q_OBJECT

public:
    using QThread::QThread;

    void OpenURL();

    QString url;

signals:
    void ShowError(const char *es, int ec, bool bModal);

protected:
    void run() override;
};

// Relay of engine events to the window. Its connections are automatic, and it
// lives on the GUI thread, so a signal emitted on another thread is queued.
class MyGlobalHandler : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void announcePlaybackStarts() { emit SendPlaybackStarts(); }

signals:
    void SendError(const char *es, int ec, bool bModal);
    void SendUpdTrackInfo(QString pTrackInfo);
    void SendSyncLost();
    void SendPlaybackStarts();
};

extern MyThread streamThread;
extern MyGlobalHandler mgh;

// The station's stream.
extern const QString stationStreamUrl;

// Engine state shared by the GUI thread, the opening worker and the engine's
// callback thread: each value is atomic.
extern std::atomic<HSTREAM> urlStream;       // the station stream, 0 = none
extern std::atomic<bool> openInProgress;     // OpenURL is running; requests are dropped
extern std::atomic<bool> connecting;         // an open request is waiting for the server
extern AtomicElapsedClock connectClock;      // runs while `connecting`
extern std::atomic<bool> streamOpened;       // an open succeeded; prebuffering is due
extern std::atomic<bool> endReached;         // the stream has played to its end
extern std::atomic<bool> openCancelled;      // the listener stopped while an open ran

// Prebuffer stall detection, GUI thread only.
extern bool stallCheckEnabled;
extern qint32 prebufTicks;
extern quint64 prebufCheckpoint;

// Rebuilds the track title from the stream's tags and sends it to the tray.
void UpdateTrackTitle();
void TitleSync(HSYNC handle, DWORD channel, DWORD data, void *user);
void EndSync(HSYNC handle, DWORD channel, DWORD data, void *user);

// Ends a running open at process exit: the engine is released, which aborts a
// blocking connect, and the worker is waited for, for at most `timeoutMs`.
void finishOpeningWorker(unsigned long timeoutMs);
