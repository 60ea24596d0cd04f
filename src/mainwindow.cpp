#include "mainwindow.h"

#include "addresses.h"
#include "bass.h"
#include "centredmessagebox.h"
#include "errortexts.h"
#include "listenerping.h"
#include "notraytext.h"
#include "logging.h"
#include "platform/desktopsession.h"
#include "platform/systemerror.h"
#include "skytuner.h"
#include "trackedmessagebox.h"
#include "trayhostwatch.h"
#include "traytooltip.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

constexpr char kOrganisation[] = "Quillmark";
constexpr char kApplication[] = "Lumenharbor";
constexpr char kCurDirKey[] = "curdir";
constexpr char kUidKey[] = "UID";
constexpr int kUidLength = 20;
constexpr int kGreetingMs = 10000;
constexpr int kPingIntervalMs = 60000;
constexpr int kReconnectIntervalMs = 500;
// Compared with the upper 16 bits of BASS_GetVersion(): a library reporting 0x02041100 gives
// 0x0204 and matches, whatever its lower 16 bits are.
constexpr DWORD kEngineVersion = 0x0204;
// Used twice when BASS_Init fails: as the code shown in the error box and as the exit status of
// the process.
constexpr int kNoSoundExitStatus = 86;
constexpr char kAboutYear[] = "2026";

// A login may start the player before the panel that holds its icon: a tray
// host missing at start is given this long, looked for every poll interval,
// before the listener is told.
constexpr std::chrono::milliseconds kTrayHostGrace{5000};
constexpr std::chrono::milliseconds kTrayHostPollInterval{250};
// How long after the icon shows the host is asked whether it lists it, and
// how often at most the icon is offered again.
constexpr std::chrono::milliseconds kTrayIconCheckDelay{3000};
constexpr int kTrayIconOffers = 3;

constexpr char kStoppedToolTip[] = "Radio Lumenharbor.FM";
constexpr char kReconnectingToolTip[] = "Connection lost: Reconnecting...";

constexpr char kTrayStopped[] = ":/images/system_tray_disabled32.png";
constexpr char kTrayOpen[] = ":/images/system_tray_enabled32.png";
constexpr char kTrayReconnecting[] = ":/images/system_tray_error32.png";
constexpr char kAboutLogo[] = ":/images/aboutLogo.png";

QString throughLocal8Bit(const QString &text) { return QString::fromLocal8Bit(text.toLocal8Bit()); }

QString windowTitleText() { return throughLocal8Bit(QObject::tr("Lumenharbor")); }

// Twenty capital letters, seeded with the milliseconds since local midnight.
QString newInstallationId() {
    // The seed lies between 0 and 86399999, which fits a quint32. bounded(26) gives 0 to 25, so
    // the letters run from 'A' to 'Z'.
    QRandomGenerator generator(quint32(QTime(0, 0, 0).msecsTo(QTime::currentTime())));
    QString id;
    for (int i = 0; i < kUidLength; ++i)
        id.append(QLatin1Char(char('A' + generator.bounded(26))));
    return id;
}

// Where the player's boxes open, having no window of their own to open over:
// the part left to windows of the screen that shows the tray icon, where the
// icon's place is known (an XEmbed icon), else of the primary screen.
QRect dialogArea(const QSystemTrayIcon *icon) {
    QScreen *screen = nullptr;
    if (icon && icon->geometry().isValid())
        screen = QGuiApplication::screenAt(icon->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow) {
    ui->setupUi(this);

    engineReady = false;
    prebufTimer = new QTimer;
    updateTimer = new QTimer;
    pingTimer = new QTimer;
    msgBox = nullptr;
    isPlaying = false;
    reconnecting = false;

    TRACE << "Cheking BASS version";
    if ((BASS_GetVersion() >> 16) != kEngineVersion) {
        TRACE << "An incorrect version of BASS.DLL was loaded";
        QMessageBox::warning(this, QStringLiteral("warning"),
                             QStringLiteral("An incorrect version of BASS.DLL was loaded"), QMessageBox::Ok,
                             QMessageBox::NoButton);
    }
    if (!setupVersionStrings())
        showSystemError(tr("\n Error Setting up Version strings \n").toLocal8Bit().constData(), 0, true);
    if (!setupErrorMessages())
        showSystemError(tr("\n Error setting up Error Msgs \n").toLocal8Bit().constData(), 0, true);
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        showSystemError(tr("\n Can't initialize BASS \n").toLocal8Bit().constData(), kNoSoundExitStatus,
                        false);
        std::exit(kNoSoundExitStatus);
    }
    TRACE << "Very strange init bug";
    TRACE << "Reading settings";

    TRACE << "Connecting timers signals ";
    connect(prebufTimer, &QTimer::timeout, this, &MainWindow::prebufTimeout);
    connect(updateTimer, &QTimer::timeout, this, &MainWindow::updateTimeout);
    connect(pingTimer, &QTimer::timeout, this, &MainWindow::pingRadio);

    TRACE << "Connecting mgh signals";
    connect(&mgh, &MyGlobalHandler::SendUpdTrackInfo, this, &MainWindow::on_UpdTrackInfo);
    connect(&mgh, &MyGlobalHandler::SendSyncLost, this, &MainWindow::on_SyncLost);
    connect(&mgh, &MyGlobalHandler::SendPlaybackStarts, this, &MainWindow::on_PlaybackStarts);

    TRACE << "Creating actions";
    createActions();
    if (watchForTrayHost()) {
        TRACE << "Creating tray icon";
        createTrayIcon();
    }

    TRACE << "Setting tray icon";
    setTrayIconState(0);
    if (trayIcon)
        showTrayIcon();
    setWindowTitle(tr("Lumenharbor"));
    readSettings();

    if (trayIcon)
        connectTrayIcon();

    StopPlayback();
    setWindowIcon(QIcon(QString::fromLatin1(kAboutLogo)));
    publishMpris();
}

MainWindow::~MainWindow() {
    // Deletes what has no QObject parent. The actions, the menu and the tray icon are children of
    // the window and go with it; msgBox may be null, which delete accepts.
    delete ui;
    delete prebufTimer;
    delete updateTimer;
    delete pingTimer;
    delete msgBox;
}

void MainWindow::createActions() {
    partnerAction = new QAction(tr("Orvik.Camera"), this);
    connect(partnerAction, &QAction::triggered, this, &MainWindow::goPartURL);
    quitAction = new QAction(tr("Quit"), this);
    connect(quitAction, &QAction::triggered, this, &MainWindow::exitPlayer);
    aboutAction = new QAction(tr("About"), this);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    radioAction = new QAction(tr("Lumenharbor.FM"), this);
    connect(radioAction, &QAction::triggered, this, &MainWindow::goRadioURL);
    sponsorAction = new QAction(tr("Harvel-Dromnis"), this);
    connect(sponsorAction, &QAction::triggered, this, &MainWindow::goSponsorURL);
}

void MainWindow::createTrayIcon() {
    trayIconMenu = new QMenu(this);
    trayIconMenu->addAction(aboutAction);
    trayIconMenu->addAction(radioAction);
    trayIconMenu->addAction(sponsorAction);
    trayIconMenu->addAction(partnerAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(quitAction);

    // Qt picks the tray kind when the first icon is made; it is asked here,
    // at the same moment, the way Qt asks.
    trayKind = DesktopSession::trayKindNow();
    TRACE << "Tray kind: " << trayKindName(trayKind);
    if (DesktopSession::trayClickOpensMenu(trayKind)) {
        TRACE << "The tray opens the menu on a click: the menu starts with Listen";
        listenAction = new QAction(this);
        connect(listenAction, &QAction::triggered, this, &MainWindow::toggleListening);
        connect(this, &MainWindow::listeningChanged, this, &MainWindow::showListeningInMenu);
        showListeningInMenu(isPlaying);
        trayIconMenu->insertAction(aboutAction, listenAction);
        trayIconMenu->insertSeparator(aboutAction);
    }
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayIconMenu);
    if (!trayImage.isEmpty())
        trayIcon->setIcon(QIcon(trayImage));
    if (!trayToolTip.isEmpty())
        setTrayToolTip(trayToolTip, trayToolTipIsTrackTitle);
}

void MainWindow::connectTrayIcon() {
    TRACE << "Connecting tray signals ";
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
}

// True when a tray host is there now. Qt itself is asked nothing about the
// tray before one is (see trayhostprobe.h).
bool MainWindow::watchForTrayHost() {
    auto *watch = new TrayHostWatch(DesktopSession::trayHostProbe(), kTrayHostGrace, kTrayHostPollInterval, this);
    connect(watch, &TrayHostWatch::missing, this, &MainWindow::onTrayHostMissing);
    connect(watch, &TrayHostWatch::arrived, this, &MainWindow::onTrayHostArrived);
    return watch->start();
}

void MainWindow::onTrayHostMissing() {
    TRACE << "No system tray: the icon cannot be shown";
    showMessageBox(noTrayText(mediaControls != nullptr), windowTitleText(), false, -1, -1, true);
    noTrayBox = msgBox;
}

// The icon is made now, of the kind this tray host takes, with the image and
// tooltip of the player's present state; the box that said there was no
// tray, if still open, goes. Called too when the tray came within the grace,
// and no box was shown.
void MainWindow::onTrayHostArrived() {
    TRACE << "System tray available";
    if (trayIcon)
        return;
    TRACE << "Creating tray icon";
    createTrayIcon();
    showTrayIcon();
    if (noTrayBox && noTrayBox->isVisible()) {
        TRACE << "Closing the no-tray box";
        noTrayBox->close();
    }
    greetNewListener();
    connectTrayIcon();
}

// The icon goes up, and a while later the host is asked whether it took it.
void MainWindow::showTrayIcon() {
    trayIcon->setVisible(true);
    QTimer::singleShot(kTrayIconCheckDelay, this, &MainWindow::checkTrayIconListed);
}

// A tray host may take the icon and never show it: GNOME's AppIndicator
// extension, turned on while the machine is busy, drops an item it could
// not set up in time, and lists it no more. A while after the icon shows,
// the host is asked; an icon it does not list is offered to it again, a few
// times at most.
void MainWindow::checkTrayIconListed() {
    if (!trayIcon || DesktopSession::trayIconListed(trayKind))
        return;
    if (trayIconOffers == kTrayIconOffers) {
        TRACE << "The tray does not show the icon";
        return;
    }
    ++trayIconOffers;
    TRACE << "The tray does not list the icon: offering it again";
    trayIcon->hide();
    trayIcon->show();
    QTimer::singleShot(kTrayIconCheckDelay, this, &MainWindow::checkTrayIconListed);
}

// A first run greets once, from its icon, as soon as the icon shows: at
// start, or when a tray host comes later in the run (the identifier is
// stored at once, so no later run greets), as the desktop's notification
// where it has its own, else as the icon's balloon.
void MainWindow::greetNewListener() {
    if (!greetingDue || !trayIcon)
        return;
    greetingDue = false;
    const QString title = QStringLiteral("Lumenharbor");
    const QString text = QStringLiteral("Click this icon to start listening!");
    if (!DesktopSession::notify(trayKind, title, text, kGreetingMs))
        trayIcon->showMessage(title, text, QSystemTrayIcon::Information, kGreetingMs);
}

// Media keys and the desktop's media controls (MPRIS2 on Linux's session
// bus) reach the player where the desktop has them.
void MainWindow::publishMpris() {
    MediaControls *controls = DesktopSession::publishMediaControls(this);
    mediaControls = controls;
    if (!controls)
        return;
    connect(this, &MainWindow::listeningChanged, controls, &MediaControls::setListening);
    connect(this, &MainWindow::trackTitleChanged, controls, &MediaControls::setTrackTitle);
    connect(controls, &MediaControls::toggleRequested, this, &MainWindow::toggleListening);
    connect(controls, &MediaControls::quitRequested, this, &MainWindow::exitPlayer);
}

bool MainWindow::setupVersionStrings() {
    versionInfo = VersionInfo{1, 0, 3, 0};
    QCoreApplication::setApplicationVersion(QString::asprintf(
        "%d.%d.%d.%d", versionInfo.major, versionInfo.minor, versionInfo.release, int(versionInfo.build)));
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event) {
    shutdownPlayer();
    event->accept();
}

// Reached from closeEvent(); the settings are written before the audio is released.
void MainWindow::shutdownPlayer() {
    writeSettings();
    releaseAudio();
    close();
}

void MainWindow::releaseAudio() {
    // A stream handle of 0 means that none is open. An open one is stopped first, while BASS is
    // still initialised, since BASS_Free() releases the device and its streams.
    if (urlStream != 0)
        on_MainWindow_clickOff();
    BASS_Free();
    endReached = false;
}

// Settings -------------------------------------------------------------------

void MainWindow::readSettings() {
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    curDir = settings.value(QLatin1String(kCurDirKey), QString()).toString();
    radioUID = settings.value(QLatin1String(kUidKey), QString()).toString();
    if (radioUID.isEmpty()) {
        greetingDue = true;
        greetNewListener();
        radioUID = newInstallationId();
    }
    TRACE << "RadioUID=" << quoted(radioUID);
    // The identifier is sent as it is stored; one that was edited by hand is
    // percent-encoded so that it stays one query value.
    pingURL = Addresses::pingEndpoint() + QStringLiteral("?ID=") +
              QString::fromLatin1(QUrl::toPercentEncoding(radioUID)) + QStringLiteral("&PLATFORM=WIN");
    settings.setValue(QLatin1String(kUidKey), radioUID);
}

// Saves curDir alone; the identifier was already stored by readSettings().
void MainWindow::writeSettings() {
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    settings.setValue(QLatin1String(kCurDirKey), curDir);
}

// Tray -----------------------------------------------------------------------

void MainWindow::setTrayIconState(int state) {
    const char *image = nullptr;
    switch (state) {
    case 0:
        image = kTrayStopped;
        break;
    case 1:
        image = kTrayOpen;
        break;
    case 2:
        image = kTrayReconnecting;
        break;
    default:
        return;
    }
    trayImage = QString::fromLatin1(image);
    if (trayIcon)
        trayIcon->setIcon(QIcon(trayImage));
}

// Stores the text as given, not as shown: the form of a track title depends on the tray kind,
// which is settled when the icon is made.
void MainWindow::setTrayToolTip(const QString &text, bool isTrackTitle) {
    trayToolTip = text;
    trayToolTipIsTrackTitle = isTrackTitle;
    if (trayIcon)
        trayIcon->setToolTip(isTrackTitle ? trayToolTipForTitle(text, trayKind) : text);
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Trigger is a plain click. Other activations, such as the context menu request, must not
    // start or stop the station.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    TRACE << "Tray icon leftclicked";
    toggleListening();
}

void MainWindow::toggleListening() {
    // on_SyncLost() leaves isPlaying alone, so a click while a broken connection is being retried
    // stops the station and does not open it again.
    if (isPlaying)
        StopPlayback();
    else
        StartPlayback();
}

// The menu's first entry says what choosing it does, as a click on the icon
// would elsewhere.
void MainWindow::showListeningInMenu(bool listening) {
    listenAction->setText(listening ? tr("Stop") : tr("Listen"));
}

void MainWindow::StartPlayback() {
    TRACE << "Starting playback";
    startOpening(stationStreamUrl);
}

void MainWindow::StopPlayback() {
    TRACE << "Stopping playback";
    setTrayIconState(0);
    setTrayToolTip(QString::fromLatin1(kStoppedToolTip));
    on_MainWindow_clickOff();
    isPlaying = false;
    reconnecting = false;
    // Ends the listener pings and also the reconnect attempts, which run on the same timer.
    // Otherwise a pending attempt could reopen a station the listener has just stopped.
    pingTimer->stop();
    emit listeningChanged(false);
    emit trackTitleChanged(QString());
}

void MainWindow::on_PlaybackStarts() {
    TRACE << "on_PlaybackStarts";
    // Emitted only for the current open: one the listener stopped is dropped
    // before it gets here.
    reconnecting = false;
    setTrayIconState(1);
    isPlaying = true;
    emit listeningChanged(true);
    // Sends the first ping at once; the timer's first one comes 60 seconds later. reconnecting
    // must be false by now, or this call would open the stream again. Starting the timer below
    // also replaces the 500 ms interval of a reconnect.
    pingRadio();
    pingTimer->start(kPingIntervalMs);
}

void MainWindow::on_SyncLost() {
    TRACE << "on_SyncLost";
    // A further loss during a reconnect is ignored, since restarting the timer each time would
    // keep pushing the next attempt back.
    if (reconnecting)
        return;
    reconnecting = true;
    TRACE << "Sync lost. We need to reconnect";
    setTrayToolTip(QString::fromLatin1(kReconnectingToolTip));
    setTrayIconState(2);
    // Reconnecting still counts as listening, so the media controls do not show the station as
    // stopped.
    emit listeningChanged(true);
    // Changes the ping timer to 500 ms. Its timeouts reach pingRadio(), which opens the station
    // while reconnecting is set.
    pingTimer->start(kReconnectIntervalMs);
}

void MainWindow::on_UpdTrackInfo(QString pTrackInfo) {
    TRACE << "Updating track info: " << quoted(pTrackInfo);
    setTrayToolTip(pTrackInfo, true);
    emit trackTitleChanged(pTrackInfo);
}

void MainWindow::exitPlayer() {
    TRACE << "quitApp";
    // Ends the event loop, so app.exec() returns in main() and the shutdown steps there follow.
    QCoreApplication::quit();
}

// Listener ping ----------------------------------------------------------------

void MainWindow::pingRadio() {
    if (reconnecting) {
        TRACE << "Retry ping";
        StartPlayback();
        return;
    }
    TRACE << "Pinging radio: " << quoted(pingURL);
    if (!listenerPing)
        listenerPing = new ListenerPing(this);
    listenerPing->send(pingURL);
}

// About box and web links --------------------------------------------------------

void MainWindow::showAbout() {
    TRACE << "showAbout";
    const QString text =
        QString::asprintf("\nLumenharbor \u00a9 %s Quillmark v.%d.%d%d\n"
                          "Contemporary electronic music streaming from Orvik, Valmor.\n"
                          "\n"
                          "%s\n"
                          "hosted by %s",
                          kAboutYear, versionInfo.major, versionInfo.minor, versionInfo.release,
                          Addresses::hostOf(Addresses::radioWebUrl()).toUtf8().constData(),
                          Addresses::hostOf(Addresses::sponsorWebUrl()).toUtf8().constData());
    // The toolkit's About box (QMessageBox::about: an information box with
    // the window icon, at most 64 by 64, as its picture), made here so that
    // it opens in the middle of the screen.
    auto *box =
        new CentredMessageBox(QMessageBox::Information, tr("Lumenharbor"), text, dialogArea(trayIcon), this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QIcon logo = box->windowIcon();
    box->setIconPixmap(logo.pixmap(logo.actualSize(QSize(64, 64))));
    box->exec();
}

void MainWindow::goRadioURL() {
    TRACE << "goRadioURL";
    QDesktopServices::openUrl(QUrl(Addresses::radioWebUrl(), QUrl::TolerantMode));
}

void MainWindow::goSponsorURL() {
    TRACE << "goSponsorURL";
    QDesktopServices::openUrl(QUrl(Addresses::sponsorWebUrl(), QUrl::TolerantMode));
}

void MainWindow::goPartURL() {
    TRACE << "goPartnerURL";
    QDesktopServices::openUrl(QUrl(Addresses::partnerWebUrl(), QUrl::TolerantMode));
}

// Message boxes ----------------------------------------------------------------

int MainWindow::showMessageBox(const QString &text, const QString &title, bool modal, int x, int y,
                               bool withParent) {
    return showTrackedMessageBox(msgBox, this, text, title, modal, x, y, withParent, dialogArea(trayIcon));
}

int MainWindow::showSystemError(const char *text, int code, bool useLastError) {
    // Read before anything else, because later calls may overwrite the system's last error. With
    // useLastError it replaces the code passed in; otherwise the caller's code is shown and
    // returned.
    const int lastError = SystemError::lastCode();
    if (useLastError)
        code = lastError;
    const QString message = ErrorTexts::systemErrorMessage(text, code, SystemError::text(code));
    showMessageBox(message, windowTitleText(), true, -1, -1, true);
    return code;
}
