#include "platform/desktopsession.h"

// The notification area is part of the Windows shell: it is there from the
// first moment, its balloons are the desktop's notifications, and Qt's tray
// does all of it.
namespace DesktopSession {

TrayKind trayKindNow() { return TrayKind::WindowsNotificationArea; }

// The notification area gives a left click to the program.
bool trayClickOpensMenu(TrayKind) { return false; }

bool trayIconListed(TrayKind) { return true; }

TrayHostWatch::HostProbe trayHostProbe() {
    return [] { return true; };
}

bool notify(TrayKind, const QString &, const QString &, int) { return false; }

MediaControls *publishMediaControls(QObject *) { return nullptr; }

} // namespace DesktopSession
