#pragma once

#include <QVariant>

class QDBusConnection;

// The StatusNotifierWatcher of a session bus: where the desktop's tray host
// registers, and where Qt's tray registers the icon as an item.
namespace StatusNotifierWatcher {

constexpr char kService[] = "org.kde.StatusNotifierWatcher";

// The watcher's property `name`, asked on `bus` the way Qt's tray asks;
// invalid without a bus, a watcher or an answer within two seconds.
QVariant property(const QDBusConnection &bus, const char *name);

} // namespace StatusNotifierWatcher
