// The stream engine: opening the station stream on the worker, prebuffering,
// starting playback, the track title, the end of a stream and reconnecting,
// and the presentation of engine errors.

#include "skytuner.h"

#include "addresses.h"
#include "errortexts.h"
#include "logging.h"
#include "mainwindow.h"
#include "prebuffer.h"
#include "tracktitle.h"

#include <QMap>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr DWORD kStreamFlags = BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE;
constexpr DWORD kNetTimeoutMs = 30000;
constexpr DWORD kUpdatePeriodMs = 40;
constexpr int kPrebufIntervalMs = 50;
constexpr int kErrorFromEngine = -1234;

void CALLBACK IgnoreDownload(const void *, DWORD, void *) {}

} // namespace

// Static objects, constructed in this order before main and destroyed in the
// reverse order after it.
const QString stationStreamUrl = Addresses::stationStreamUrl();
// The last title sent to the tray; GUI thread only.
static QString trackTitle;
MyThread streamThread;
MyGlobalHandler mgh;
static QMap<int, QString> bassErrorTexts;

std::atomic<HSTREAM> urlStream{0};
std::atomic<bool> openInProgress{false};
std::atomic<bool> connecting{false};
AtomicElapsedClock connectClock;
std::atomic<bool> streamOpened{false};
std::atomic<bool> endReached{false};
std::atomic<bool> openCancelled{false};

bool stallCheckEnabled = true;
qint32 prebufTicks = 0;
quint64 prebufCheckpoint = 0;

// Number of the last untitled track; GUI thread only.
static qint32 untitledCount = 0;

// Opening ------------------------------------------------------------------------

void MainWindow::initAudioEngine()
{
    trackTitle = tr("");
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kUpdatePeriodMs);
    engineReady = true;
}

void MainWindow::startOpening(const QString &url)
{
    if (openInProgress) {
        // The open under way serves this request too, even if a stop came before.
        openCancelled = false;
        return;
    }
    prebufTimer->stop();
    openCancelled = false;
    connecting = true;
    connectClock.start();
    streamThread.url = url;
    streamThread.start(QThread::InheritPriority);
}

void MyThread::run()
{
    OpenURL();
}

void MyThread::OpenURL()
{
    openInProgress = true;
    BASS_StreamFree(urlStream.exchange(0));
    TRACE << "Creating stream";
    const QByteArray localUrl = url.toLocal8Bit();
    const HSTREAM stream =
        BASS_StreamCreateURL(localUrl.constData(), 0, kStreamFlags, IgnoreDownload, nullptr);
    const int error = BASS_ErrorGetCode();
    urlStream = stream;
    connecting = false;
    connectClock.invalidate();

    if (stream == 0) {
        emit ShowError("\n Can't open the url stream \n", error, true);
        TRACE << "Can't open the url stream";
        openInProgress = false;
        return;
    }
    if (openCancelled.exchange(false)) {
        // The listener stopped while this open was under way.
        HSTREAM expected = stream;
        urlStream.compare_exchange_strong(expected, 0);
        BASS_StreamFree(stream);
        openInProgress = false;
        return;
    }
    streamOpened = true;
    TRACE << "Stream opened";
    mgh.announcePlaybackStarts();
    openInProgress = false;
}

void finishOpeningWorker(unsigned long timeoutMs)
{
    // Releasing the engine makes a blocking open return at once.
    BASS_Free();
    streamThread.wait(timeoutMs);
}

// Update tick, end of stream ---------------------------------------------------------

void MainWindow::updateTimeout()
{
    if (connecting)
        TRACE << quoted(QString::asprintf(" %.3f Seconds of 30 ",
                                          double(connectClock.elapsedMs()) / 1000.0));
    if (streamOpened.exchange(false) && urlStream != 0) {
        TRACE << "Starting prepuf timer";
        prebufTimer->start(kPrebufIntervalMs);
    }
    if (engineReady && endReached) {
        endReached = false;
        on_MainWindow_clickOff();
        startOpening(stationStreamUrl);
    }
}

void CALLBACK EndSync(HSYNC, DWORD, DWORD, void *)
{
    TRACE << "EndSync";
    emit mgh.SendSyncLost();
    endReached = true;
}

void MainWindow::on_MainWindow_clickOff()
{
    TRACE << "clickOff";
    if (openInProgress)
        openCancelled = true;
    if (connecting)
        return;
    prebufTimer->stop();
    BASS_StreamFree(urlStream.exchange(0));
    engineReady = true;
}

// Prebuffering and playback start -------------------------------------------------

void MainWindow::prebufTimeout()
{
    const HSTREAM stream = urlStream;
    const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    quint32 progress = 0;
    const bool measured = Prebuffer::progress(downloaded, end, progress);

    TRACE << "Buffering progress: " << progress;
    trayIcon->setToolTip(tr("Buffering %1%").arg(progress / 10));

    const bool finished = !measured || progress > Prebuffer::kStartAbove
                          || BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) == 0;
    switch (Prebuffer::advance(progress, finished, stallCheckEnabled, prebufTicks,
                               prebufCheckpoint)) {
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

void MainWindow::startPlayingStream()
{
    prebufTimer->stop();
    UpdateTrackTitle();
    const HSTREAM stream = urlStream;
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, TitleSync, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, TitleSync, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, EndSync, nullptr);
    if (!BASS_ChannelPlay(stream, FALSE))
        Error(tr("\n BASS_ChannelPlay of URL failed \n").toLocal8Bit().constData(),
              kErrorFromEngine, true);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 1.0f);
}

void MainWindow::restartStalledStream()
{
    prebufTimer->stop();
    connecting = true;
    connectClock.start();
    streamThread.OpenURL();
}

// Track title -------------------------------------------------------------------------

void UpdateTrackTitle()
{
    const HSTREAM stream = urlStream;
    trackTitle = TrackTitle::next(BASS_ChannelGetTags(stream, BASS_TAG_META),
                                  BASS_ChannelGetTags(stream, BASS_TAG_OGG), trackTitle,
                                  untitledCount);
    emit mgh.SendUpdTrackInfo(trackTitle);
}

void CALLBACK TitleSync(HSYNC, DWORD, DWORD, void *)
{
    // Runs on the engine's callback thread: the title is built on the GUI thread,
    // which owns it.
    QMetaObject::invokeMethod(&mgh, UpdateTrackTitle, Qt::QueuedConnection);
}

// Error presentation ---------------------------------------------------------------------

bool MainWindow::setupErrorMessages()
{
    try {
        bassErrorTexts.clear();
        ErrorTexts::fill(bassErrorTexts);
        return true;
    } catch (...) {
        return false;
    }
}

void MainWindow::Error(const char *es, int ec, bool bModal)
{
    if (ec == kErrorFromEngine)
        ec = BASS_ErrorGetCode();
    const QString message = ErrorTexts::engineErrorMessage(es, ec, bassErrorTexts);
    TRACE << "Error: " << quoted(message);
    showMessageBox(message, QString::fromLocal8Bit(tr("Lumenharbor").toLocal8Bit()), bModal, -1,
                   -1, true);
}
