#pragma once

#include "traykind.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QCloseEvent;
class QMenu;
class QMessageBox;
class ListenerPing;
class QTimer;

namespace Ui {
class MainWindow;
}

struct VersionInfo {
    quint8 major = 0;
    quint8 minor = 0;
    quint16 release = 0;
    quint32 build = 0;
};

// The player's one window, never shown: it owns the tray icon, its menu, the
// timers and all GUI-side state, and every slot of the program runs on it.
//
// Its members live in two sources on purpose: mainwindow.cpp has the window,
// tray, settings, ping, About box and message boxes; skytuner.cpp, the stream
// engine, defines the members that drive the audio engine: initAudioEngine,
// startOpening, updateTimeout, on_MainWindow_clickOff, prebufTimeout,
// startPlayingStream, restartStalledStream, setupErrorMessages and Error.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void initAudioEngine();

    bool isPlaying;
    bool reconnecting;
    QTimer *updateTimer;
    QTimer *prebufTimer;
    QTimer *pingTimer;

public slots:
    void on_UpdTrackInfo(QString pTrackInfo);
    void on_PlaybackStarts();
    void on_SyncLost();
    void goPartURL();
    void exitPlayer();
    void showAbout();
    void goRadioURL();
    void goSponsorURL();

signals:
    // The station is open or reconnecting (true), or stopped (false).
    void listeningChanged(bool listening);
    // The track title the tooltip shows; empty when there is none.
    void trackTitleChanged(const QString &title);

private slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void onTrayHostMissing();
    void onTrayHostArrived();
    void toggleListening();
    void showListeningInMenu(bool listening);
    void checkTrayIconListed();
    void prebufTimeout();
    void updateTimeout();
    void pingRadio();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createTrayIcon();
    void connectTrayIcon();
    void showTrayIcon();
    bool watchForTrayHost();
    void greetNewListener();
    void publishMpris();
    bool setupVersionStrings();
    void shutdownPlayer();
    void releaseAudio();
    void readSettings();
    void writeSettings();
    void setTrayIconState(int state);
    void setTrayToolTip(const QString &text, bool isTrackTitle = false);
    void StartPlayback();
    void StopPlayback();
    void startOpening(const QString &url);
    void startPlayingStream();
    void restartStalledStream();
    void on_MainWindow_clickOff();
    bool setupErrorMessages();
    void Error(const char *es, int ec, bool bModal);
    int showMessageBox(const QString &text, const QString &title, bool modal, int x, int y, bool withParent);
    int showSystemError(const char *text, int code, bool useLastError);

    bool engineReady;
    QMessageBox *msgBox;
    QPointer<QMessageBox> noTrayBox; // the box that said there is no tray, while it lives
    QPointer<QObject> mediaControls; // the desktop's media controls, where the player is on them
    QString curDir;
    QString radioUID;
    Ui::MainWindow *ui;
    QAction *aboutAction;
    QAction *radioAction;
    QAction *sponsorAction;
    QAction *partnerAction;
    QAction *quitAction;
    // "Listen"/"Stop", first in the menu, only where a left click on the
    // icon opens the menu instead of reaching the player; null elsewhere.
    QAction *listenAction = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;  // made once a tray host is there
    TrayKind trayKind = TrayKind::XEmbed; // decided once, where the icon is made
    QMenu *trayIconMenu = nullptr;
    // The icon's image and tooltip as last set; an icon made later starts
    // with them. A track title is shown as trayToolTipForTitle() says.
    QString trayImage;
    QString trayToolTip;
    bool trayToolTipIsTrackTitle = false;
    bool greetingDue = false; // a first run whose icon has not shown yet
    int trayIconOffers = 0;   // times the icon was shown again to a host that did not list it
    QString pingURL;
    VersionInfo versionInfo;
    ListenerPing *listenerPing = nullptr; // one for the whole run, made on the first ping; a child
};
