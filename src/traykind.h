#pragma once

class QDBusConnection;

// The kind of tray the icon lives in. Qt 5 chooses once, when the program's
// first tray icon is made: a StatusNotifierItem over D-Bus when the session
// bus has a StatusNotifierWatcher with a host registered, otherwise an XEmbed
// icon docked into the X tray (one may also come later).
enum class TrayKind { XEmbed, StatusNotifier };

// The kind Qt chooses on `bus` now, asked the way Qt asks; call it where the
// tray icon is made. Without a bus, or without an answer in time, XEmbed.
TrayKind trayKindOn(const QDBusConnection &bus);
