/*
 * Searches the watcher's registered items for one that belongs to a process, by name first and
 * then by asking the bus for the owner's pid. A failed property read yields an empty list and so
 * false.
 */
#include "trayitemlisting.h"

#include "statusnotifierwatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>
#include <QStringList>

namespace {

constexpr char kItemNamePrefix[] = "org.kde.StatusNotifierItem-";

} // namespace

bool trayItemListedOn(const QDBusConnection &bus, qint64 pid) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList items =
        StatusNotifierWatcher::property(bus, "RegisteredStatusNotifierItems").toStringList();
    // The closing dash keeps pid 12 from matching an item of pid 123.
    const QString ownName = QString::fromLatin1(kItemNamePrefix) + QString::number(pid) + QLatin1Char('-');
    for (const QString &item : items) {
        // Drops an object path: ":1.42/Item" becomes ":1.42".
        const QString busName = item.section(QLatin1Char('/'), 0, 0);
        if (busName.startsWith(ownName))
            return true;
        if (busName.startsWith(QLatin1Char(':')) &&
            bus.interface()->servicePid(busName).value() == static_cast<uint>(pid))
            return true;
    }
    return false;
}
