#include "platform/desktopsession.h"

#include "desktopnotification.h"
#include "mpris/mprisservice.h"
#include "platform/xembedtray.h"
#include "trayhostprobe.h"
#include "trayitemlisting.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

#include <memory>

namespace DesktopSession {

TrayKind trayKindNow() { return trayKindOn(QDBusConnection::sessionBus()); }

bool trayClickOpensMenu(TrayKind tray) {
    return tray == TrayKind::StatusNotifier && trayClickOpensMenuOn(QDBusConnection::sessionBus());
}

bool trayIconListed(TrayKind tray) {
    return tray != TrayKind::StatusNotifier ||
           trayItemListedOn(QDBusConnection::sessionBus(), QCoreApplication::applicationPid());
}

TrayHostWatch::HostProbe trayHostProbe() {
    std::shared_ptr<XEmbedTray> xembedTray;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        xembedTray = std::make_shared<XEmbedTray>();
    return ::trayHostProbe(QDBusConnection::sessionBus(), std::move(xembedTray));
}

// Qt hands a StatusNotifier tray's balloons to the notification server
// without naming the desktop entry; there the player goes to that server
// itself. An XEmbed tray shows Qt's own balloon.
bool notify(TrayKind tray, const QString &summary, const QString &body, int timeoutMs) {
    if (tray != TrayKind::StatusNotifier)
        return false;
    showDesktopNotification(QDBusConnection::sessionBus(), summary, body, timeoutMs);
    return true;
}

// Without a session bus (or with the name taken) the player runs as it is.
MediaControls *publishMediaControls(QObject *owner) {
    auto *mpris = new MprisService(owner);
    if (mpris->publish(QDBusConnection::sessionBus()))
        return mpris;
    delete mpris;
    return nullptr;
}

} // namespace DesktopSession
