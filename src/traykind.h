#pragma once

class QDBusConnection;

// The kind of tray the icon lives in. Qt 5 chooses once, when the program's
// first tray icon is made: a StatusNotifierItem over D-Bus when the session
// bus has a StatusNotifierWatcher with a host registered, otherwise an XEmbed
// icon docked into the X tray (one may also come later).
// On Windows the icon lives in the shell's notification area.
enum class TrayKind { XEmbed, StatusNotifier, WindowsNotificationArea };

// For the trace: "XEmbed", "StatusNotifierItem", "Windows notification area".
inline const char *trayKindName(TrayKind tray) {
    switch (tray) {
    case TrayKind::StatusNotifier:
        return "StatusNotifierItem";
    case TrayKind::WindowsNotificationArea:
        return "Windows notification area";
    case TrayKind::XEmbed:
        break;
    }
    return "XEmbed";
}

// The kind Qt chooses on `bus` now, asked the way Qt asks; call it where the
// tray icon is made. Without a bus, or without an answer in time, XEmbed.
TrayKind trayKindOn(const QDBusConnection &bus);

// True when the tray host on `bus` opens the item's menu on one left click
// and passes a click on to the player only as a double click. GNOME Shell
// does so through its AppIndicator extension, where the watcher is the
// shell's own: the item must have a menu to be shown at all, and with one
// its menu takes the click. Elsewhere (XFCE, Plasma, waybar) a left click
// is the player's.
bool trayClickOpensMenuOn(const QDBusConnection &bus);
