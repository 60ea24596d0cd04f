#pragma once

#include "privatebusdaemon.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <utility>

// A stand-in org.kde.StatusNotifierWatcher: whether a tray host has
// registered and the items it lists, as XFCE's panel, Plasma's watcher or
// GNOME's AppIndicator extension tell them.
class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    StandInWatcher(bool hostRegistered, QStringList items)
        : hostRegistered_(hostRegistered), items_(std::move(items)) {}
    bool hostRegistered() const { return hostRegistered_; }
    QStringList items() const { return items_; }

private:
    const bool hostRegistered_;
    const QStringList items_;
};

// A dbus-daemon of its own, and on it, when asked, a watcher that answers
// from a thread of its own, as another program would, while the player's
// call blocks the test's thread. Connections are named after `name`.
class StatusNotifierBus {
public:
    explicit StatusNotifierBus(const QString &name);
    ~StatusNotifierBus();

    StatusNotifierBus(const StatusNotifierBus &) = delete;
    StatusNotifierBus &operator=(const StatusNotifierBus &) = delete;

    bool isUp() const { return daemon_.isUp(); }
    bool publishWatcher(bool hostRegistered, const QStringList &items = {});
    // The name org.gnome.Shell, taken by the program whose watcher was
    // published (GNOME Shell with its AppIndicator extension) when
    // `byTheWatchersProgram`, else by a program of its own.
    bool claimGnomeShellName(bool byTheWatchersProgram);
    // The player's connection to this bus.
    QDBusConnection player() const;
    // The unique name of the player's connection.
    QString playerUniqueName() const { return player().baseService(); }

private:
    const QString watcherConnection_;
    const QString playerConnection_;
    const QString shellConnection_;
    PrivateBusDaemon daemon_;
    QThread watcherThread_;
    StandInWatcher *watcher_ = nullptr;
};
