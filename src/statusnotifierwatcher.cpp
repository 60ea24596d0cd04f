/*
 * Reads one property of the tray watcher with a blocking Get call on the given bus. A closed bus,
 * an error reply, a timeout and an empty reply all end in the same invalid QVariant.
 */
#include "statusnotifierwatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>

namespace StatusNotifierWatcher {
namespace {

constexpr char kPath[] = "/StatusNotifierWatcher";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
// A watcher that does not answer within this is taken for none.
constexpr int kAnswerTimeoutMs = 2000;

} // namespace

QVariant property(const QDBusConnection &bus, const char *name) {
    if (!bus.isConnected())
        return {};
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kPropertiesInterface), QStringLiteral("Get"));
    // Get takes the interface name first, then the property; the watcher's interface has the same
    // name as its service.
    get << QString::fromLatin1(kService) << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(get, QDBus::Block, kAnswerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the value in a D-Bus variant, which must be unwrapped before callers can convert
    // it.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

} // namespace StatusNotifierWatcher
