#pragma once

#include "platform/mediacontrols.h"
#include "trayhostwatch.h"
#include "traykind.h"

#include <QString>

class QObject;

// The desktop around the tray icon, beyond what Qt's tray does by itself:
// which tray a new icon lives in, whether a tray host is there, the
// desktop's own notifications, and its media controls. On Linux these are
// the session bus's (StatusNotifierWatcher, org.freedesktop.Notifications,
// MPRIS2) and the X server's XEmbed tray; on Windows the notification area,
// which is always there and where Qt's tray does all of it. GUI thread only.
namespace DesktopSession {

// The kind of tray an icon made now goes to, asked the way Qt asks.
TrayKind trayKindNow();

// True when a left click on an icon in `tray` opens its menu instead of
// reaching the player (see trayClickOpensMenuOn), so the menu itself must
// start and stop the station.
bool trayClickOpensMenu(TrayKind tray);

// False when the tray host took no notice of the icon shown in `tray`: a
// StatusNotifier watcher that does not list the player's item. Where there
// is nothing to ask, true.
bool trayIconListed(TrayKind tray);

// The question TrayHostWatch asks: is a tray host there now?
TrayHostWatch::HostProbe trayHostProbe();

// Shows a notification the desktop's own way for an icon in `tray`, in the
// name of the player's desktop entry. False where that way is the icon's own
// balloon, which the caller then shows.
bool notify(TrayKind tray, const QString &summary, const QString &body, int timeoutMs);

// The desktop's media controls, made a child of `owner`; null where there
// are none, or where the player could not join them.
MediaControls *publishMediaControls(QObject *owner);

} // namespace DesktopSession
