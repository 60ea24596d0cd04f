#pragma once

// The stream engine's state and its two helper objects: the opening worker
// `streamThread` and the relay `mgh`, which carries events from the worker and
// the audio engine's threads to the window on the GUI thread.
//
// Threads: the GUI thread owns every piece of state here. The opening worker
// only runs the opens it is handed and posts each result back; the engine's
// callback thread only posts its sync events back. Everything posted carries
// the generation of the open it belongs to (see StationOpens) and is dropped
// on the GUI thread when that open is no longer current.

#include "bass.h"
#include "openrequestslot.h"

#include <QObject>
#include <QString>
#include <QThread>

// The opening worker: one thread for the whole run that opens the station
// stream once per request, one request at a time.
class MyThread : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;

    // GUI thread: hands an open to the worker, which starts on first use.
    void startOpen(OpenRequest request);
    // Any thread: the worker ends after the open under way; later requests
    // are refused.
    void stopOpening();

    // Worker thread: one open; the result goes to the GUI thread.
    void OpenURL(const OpenRequest &request);

signals:
    // Emitted for every failed open and received by nothing, on purpose: a
    // failed open while reconnecting is retried every 500 ms, and a box for
    // each would bury the desktop. The failure shows in the trace and in the
    // red icon; the signal stays as the relay's interface.
    void ShowError(const char *es, int ec, bool bModal);

protected:
    void run() override;

private:
    OpenRequestSlot requests_;
};

// Relay of engine events to the window. Its connections are automatic, and it
// lives on the GUI thread: results and sync events are posted to it as queued
// calls that check their generation before they emit.
class MyGlobalHandler : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void announcePlaybackStarts() { emit SendPlaybackStarts(); }

signals:
    // Part of the relay's interface and never emitted: engine errors reach
    // the window through MainWindow::Error, called on the GUI thread.
    void SendError(const char *es, int ec, bool bModal);
    void SendUpdTrackInfo(QString pTrackInfo);
    void SendSyncLost();
    void SendPlaybackStarts();
};

// The worker `streamThread`, the opens (`stationOpens`), the open's clock and
// the prebuffer's stall detection are file-level statics of skytuner.cpp;
// what the window's own source uses is here.
extern MyGlobalHandler mgh;

// The station's stream.
extern const QString stationStreamUrl;

// GUI thread only.
extern HSTREAM urlStream; // the station stream, 0 = none
extern bool endReached;   // the current stream has played to its end

// GUI thread: rebuilds the track title from the tags of `stream` and sends it
// to the tray.
void UpdateTrackTitle(HSTREAM stream);
// Engine callback thread: post the event to the GUI thread with the generation
// given as the sync's user data.
void TitleSync(HSYNC handle, DWORD channel, DWORD data, void *user);
void EndSync(HSYNC handle, DWORD channel, DWORD data, void *user);

// Ends the opening worker at process exit: the engine is released, which
// aborts a blocking connect, and the worker is waited for, for at most
// `timeoutMs`.
void finishOpeningWorker(unsigned long timeoutMs);
