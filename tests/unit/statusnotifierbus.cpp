/*
 * Builds a private bus with up to three named connections, which the bus sees as separate
 * programs: the watcher's, the player's and the shell's. Each method connects by name, and
 * QDBusConnection hands back the existing connection when that name is already open.
 */
#include "statusnotifierbus.h"

namespace {

constexpr int kThreadStopMs = 5000;

} // namespace

StatusNotifierBus::StatusNotifierBus(const QString &name)
    : watcherConnection_(name + QStringLiteral("-watcher")),
      playerConnection_(name + QStringLiteral("-player")), shellConnection_(name + QStringLiteral("-shell")) {
}

// The watcher lives on watcherThread_, so the thread is stopped before the watcher is deleted from
// here.
StatusNotifierBus::~StatusNotifierBus() {
    watcherThread_.quit();
    watcherThread_.wait(kThreadStopMs);
    delete watcher_;
    QDBusConnection::disconnectFromBus(watcherConnection_);
    QDBusConnection::disconnectFromBus(playerConnection_);
    QDBusConnection::disconnectFromBus(shellConnection_);
}

bool StatusNotifierBus::publishWatcher(bool hostRegistered, const QStringList &items) {
    QDBusConnection connection = QDBusConnection::connectToBus(daemon_.address(), watcherConnection_);
    watcher_ = new StandInWatcher(hostRegistered, items);
    watcher_->moveToThread(&watcherThread_);
    watcherThread_.start();
    // The object is registered before the service name, so whoever sees the name appear finds the
    // object behind it.
    return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_,
                                     QDBusConnection::ExportAllProperties) &&
           connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

bool StatusNotifierBus::claimGnomeShellName(bool byTheWatchersProgram) {
    // Sharing the watcher's connection gives both service names the same unique owner, which is
    // how one program looks on the bus.
    QDBusConnection connection = QDBusConnection::connectToBus(
        daemon_.address(), byTheWatchersProgram ? watcherConnection_ : shellConnection_);
    return connection.registerService(QStringLiteral("org.gnome.Shell"));
}

QDBusConnection StatusNotifierBus::player() const {
    return QDBusConnection::connectToBus(daemon_.address(), playerConnection_);
}
