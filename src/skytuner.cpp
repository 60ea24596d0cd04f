// The stream engine: opening the station stream on the worker, prebuffering,
// starting playback, the track title, the end of a stream and reconnecting,
// and the presentation of engine errors.

#include "skytuner.h"

#include "addresses.h"
#include "errortexts.h"
#include "logging.h"
#include "mainwindow.h"
#include "prebuffer.h"
#include "stationopens.h"
#include "tracktitle.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

namespace {

constexpr DWORD kStreamFlags = BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE;
constexpr DWORD kNetTimeoutMs = 30000;
constexpr DWORD kUpdatePeriodMs = 40;
constexpr int kPrebufIntervalMs = 50;
constexpr int kErrorFromEngine = -1234;

void CALLBACK IgnoreDownload(const void *, DWORD, void *) {}

// A generation travels through the engine as a sync's user data.
void *asSyncUser(StationOpens::Generation generation) {
    return reinterpret_cast<void *>(static_cast<quintptr>(generation));
}

StationOpens::Generation fromSyncUser(void *user) {
    return static_cast<StationOpens::Generation>(reinterpret_cast<quintptr>(user));
}

// Runs `call` on the GUI thread, where every piece of engine state lives.
template <typename Call> void postToGuiThread(Call &&call) {
    QMetaObject::invokeMethod(&mgh, std::forward<Call>(call), Qt::QueuedConnection);
}

} // namespace

// Static objects, constructed in this order before main and destroyed in the
// reverse order after it.
const QString stationStreamUrl = Addresses::stationStreamUrl();
// The last title sent to the tray; GUI thread only.
static QString trackTitle;
static MyThread streamThread;
MyGlobalHandler mgh;
static QMap<int, QString> bassErrorTexts;

static StationOpens stationOpens;
HSTREAM urlStream = 0;
static QElapsedTimer connectClock; // runs from a new open to its result
static bool streamOpened = false;  // an open succeeded; prebuffering is due
bool endReached = false;

// Prebuffer stall detection.
static bool stallCheckEnabled = true;
static qint32 prebufTicks = 0;
static quint64 prebufCheckpoint = 0;

// Number of the last untitled track; GUI thread only.
static qint32 untitledCount = 0;

// Opening ------------------------------------------------------------------------

void MainWindow::initAudioEngine() {
    trackTitle = tr("");
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kUpdatePeriodMs);
    engineReady = true;
}

void MainWindow::startOpening(const QString &url) {
    const bool listening = isPlaying || reconnecting;
    const StationOpens::Generation generation = stationOpens.request(listening);
    if (generation == StationOpens::kNone)
        return; // the open under way serves this request too, even after a stop
    // A restart disarms the stall test until a stream completes its buffer;
    // a new start by the listener begins with it armed.
    if (!listening)
        stallCheckEnabled = true;
    prebufTimer->stop();
    streamOpened = false;
    BASS_StreamFree(std::exchange(urlStream, 0));
    connectClock.start();
    streamThread.startOpen(OpenRequest{url, generation});
}

void MyThread::startOpen(OpenRequest request) {
    requests_.put(std::move(request));
    if (!isRunning())
        start(QThread::InheritPriority);
}

void MyThread::stopOpening() { requests_.close(); }

void MyThread::run() {
    while (const std::optional<OpenRequest> request = requests_.take())
        OpenURL(*request);
}

// GUI thread: the worker's result for the open `generation`.
static void takeOpenResult(StationOpens::Generation generation, HSTREAM stream) {
    switch (stationOpens.finish(generation, stream != 0)) {
    case StationOpens::Verdict::Stale:
        if (stream != 0)
            BASS_StreamFree(stream);
        break;
    case StationOpens::Verdict::Opened:
        urlStream = stream;
        streamOpened = true;
        TRACE << "Stream opened";
        mgh.announcePlaybackStarts();
        break;
    case StationOpens::Verdict::FailedListening:
        // The listener keeps listening: this is a lost stream like any other.
        emit mgh.SendSyncLost();
        break;
    case StationOpens::Verdict::FailedStopped:
        break;
    }
}

void MyThread::OpenURL(const OpenRequest &request) {
    TRACE << "Creating stream";
    const QByteArray localUrl = request.url.toLocal8Bit();
    const HSTREAM stream =
        BASS_StreamCreateURL(localUrl.constData(), 0, kStreamFlags, IgnoreDownload, nullptr);
    const int error = BASS_ErrorGetCode();
    if (stream == 0) {
        emit ShowError("\n Can't open the url stream \n", error, true);
        TRACE << "Can't open the url stream";
    }
    const StationOpens::Generation generation = request.generation;
    postToGuiThread([generation, stream] { takeOpenResult(generation, stream); });
}

void finishOpeningWorker(unsigned long timeoutMs) {
    streamThread.stopOpening();
    // Releasing the engine makes a blocking open return at once.
    BASS_Free();
    streamThread.wait(timeoutMs);
}

// Update tick, end of stream ---------------------------------------------------------

void MainWindow::updateTimeout() {
    if (stationOpens.openUnderWay())
        TRACE << quoted(QString::asprintf(" %.3f Seconds of 30 ", double(connectClock.elapsed()) / 1000.0));
    if (std::exchange(streamOpened, false) && urlStream != 0) {
        TRACE << "Starting prepuf timer";
        Prebuffer::beginRun(prebufTicks, prebufCheckpoint);
        prebufTimer->start(kPrebufIntervalMs);
    }
    if (engineReady && endReached) {
        endReached = false;
        on_MainWindow_clickOff();
        startOpening(stationStreamUrl);
    }
}

void CALLBACK EndSync(HSYNC, DWORD, DWORD, void *user) {
    TRACE << "EndSync";
    const StationOpens::Generation generation = fromSyncUser(user);
    postToGuiThread([generation] {
        if (!stationOpens.isCurrent(generation))
            return;
        emit mgh.SendSyncLost();
        endReached = true;
    });
}

void MainWindow::on_MainWindow_clickOff() {
    TRACE << "clickOff";
    stationOpens.cancel();
    prebufTimer->stop();
    streamOpened = false;
    BASS_StreamFree(std::exchange(urlStream, 0));
    engineReady = true;
}

// Prebuffering and playback start -------------------------------------------------

void MainWindow::prebufTimeout() {
    const HSTREAM stream = urlStream;
    const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    quint32 progress = 0;
    const bool measured = Prebuffer::progress(downloaded, end, progress);

    TRACE << "Buffering progress: " << progress;
    setTrayToolTip(tr("Buffering %1%").arg(progress / 10));

    const bool finished = !measured || progress > Prebuffer::kStartAbove ||
                          BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) == 0;
    switch (Prebuffer::advance(progress, finished, stallCheckEnabled, prebufTicks, prebufCheckpoint)) {
    case Prebuffer::Step::KeepBuffering:
        break;
    case Prebuffer::Step::Complete:
        startPlayingStream();
        break;
    case Prebuffer::Step::RestartStalled:
        restartStalledStream();
        break;
    }
}

void MainWindow::startPlayingStream() {
    prebufTimer->stop();
    const HSTREAM stream = urlStream;
    UpdateTrackTitle(stream);
    void *const generation = asSyncUser(stationOpens.current());
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, TitleSync, generation);
    BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, TitleSync, generation);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, EndSync, generation);
    if (!BASS_ChannelPlay(stream, FALSE))
        Error(tr("\n BASS_ChannelPlay of URL failed \n").toLocal8Bit().constData(), kErrorFromEngine, true);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 1.0f);
}

void MainWindow::restartStalledStream() {
    // A reopen like any other: on the worker, while the tray stays responsive.
    startOpening(stationStreamUrl);
}

// Track title -------------------------------------------------------------------------

void UpdateTrackTitle(HSTREAM stream) {
    trackTitle = TrackTitle::next(BASS_ChannelGetTags(stream, BASS_TAG_META),
                                  BASS_ChannelGetTags(stream, BASS_TAG_OGG), trackTitle, untitledCount);
    emit mgh.SendUpdTrackInfo(trackTitle);
}

void CALLBACK TitleSync(HSYNC, DWORD channel, DWORD, void *user) {
    // The title is built on the GUI thread, which owns it, from the stream the
    // change came from, and only while that stream is the station stream.
    const StationOpens::Generation generation = fromSyncUser(user);
    postToGuiThread([generation, channel] {
        if (stationOpens.isCurrent(generation))
            UpdateTrackTitle(channel);
    });
}

// Error presentation ---------------------------------------------------------------------

bool MainWindow::setupErrorMessages() {
    try {
        bassErrorTexts.clear();
        ErrorTexts::fill(bassErrorTexts);
        return true;
    } catch (...) {
        return false;
    }
}

void MainWindow::Error(const char *es, int ec, bool bModal) {
    if (ec == kErrorFromEngine)
        ec = BASS_ErrorGetCode();
    const QString message = ErrorTexts::engineErrorMessage(es, ec, bassErrorTexts);
    TRACE << "Error: " << quoted(message);
    showMessageBox(message, QString::fromLocal8Bit(tr("Lumenharbor").toLocal8Bit()), bModal, -1, -1, true);
}
