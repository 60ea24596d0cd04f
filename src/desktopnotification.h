#pragma once

#include <QString>

class QDBusConnection;

// Shows a notification through the desktop's notification server on `bus`
// (org.freedesktop.Notifications), in the name of the player's desktop entry:
// the application name is the display name and the "desktop-entry" hint the
// desktop file's name, so that the desktop shows and files it as the entry's.
// Sends and returns; the server's answer is not waited for.
void showDesktopNotification(const QDBusConnection &bus, const QString &summary, const QString &body,
                             int timeoutMs);
