#pragma once

#include <QtGlobal>

class QDBusConnection;

// True when the StatusNotifierWatcher on `bus` lists an item of the process
// `pid`: by the name Qt's tray registers ("org.kde.StatusNotifierItem-PID-N"),
// or by the unique name of one of the process's connections, with or
// without the item's object path after it. False without a watcher, or
// without an answer in time.
bool trayItemListedOn(const QDBusConnection &bus, qint64 pid);
