/*
 * Works out from the bus which tray the icon gets and who takes its clicks, the first from a
 * watcher property, the second from who owns two service names.
 */
#include "traykind.h"

#include "statusnotifierwatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

namespace {

constexpr char kGnomeShellService[] = "org.gnome.Shell";

} // namespace

TrayKind trayKindOn(const QDBusConnection &bus) {
    // An invalid answer converts to false and so ends as XEmbed.
    const bool hostRegistered =
        StatusNotifierWatcher::property(bus, "IsStatusNotifierHostRegistered").toBool();
    return hostRegistered ? TrayKind::StatusNotifier : TrayKind::XEmbed;
}

bool trayClickOpensMenuOn(const QDBusConnection &bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    // The bus daemon itself answers these two, at once.
    const QString watcherOwner =
        bus.interface()->serviceOwner(QString::fromLatin1(StatusNotifierWatcher::kService)).value();
    const QString shellOwner = bus.interface()->serviceOwner(QString::fromLatin1(kGnomeShellService)).value();
    // Two unowned names would compare equal as empty strings, hence the check for an owner first.
    return !watcherOwner.isEmpty() && watcherOwner == shellOwner;
}
