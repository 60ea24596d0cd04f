#include "traykind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>

namespace {

constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char kGnomeShellService[] = "org.gnome.Shell";
constexpr char kHostRegisteredProperty[] = "IsStatusNotifierHostRegistered";
// A watcher that does not answer within this is taken for none.
constexpr int kWatcherAnswerTimeoutMs = 2000;

} // namespace

TrayKind trayKindOn(const QDBusConnection &bus) {
    if (!bus.isConnected())
        return TrayKind::XEmbed;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QString::fromLatin1(kPropertiesInterface), QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherService) << QString::fromLatin1(kHostRegisteredProperty);
    const QDBusMessage reply = bus.call(get, QDBus::Block, kWatcherAnswerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return TrayKind::XEmbed;
    const bool hostRegistered =
        qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
    return hostRegistered ? TrayKind::StatusNotifier : TrayKind::XEmbed;
}

bool trayClickOpensMenuOn(const QDBusConnection &bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    // The bus daemon itself answers these two, at once.
    const QString watcherOwner = bus.interface()->serviceOwner(QString::fromLatin1(kWatcherService)).value();
    const QString shellOwner = bus.interface()->serviceOwner(QString::fromLatin1(kGnomeShellService)).value();
    return !watcherOwner.isEmpty() && watcherOwner == shellOwner;
}
