/*
 * Sends one Notify call to the desktop's notification server over the given bus; the message is
 * built here from the caller's summary, body and timeout plus two hints.
 */
#include "desktopnotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr char kNotificationService[] = "org.freedesktop.Notifications";
constexpr char kNotificationPath[] = "/org/freedesktop/Notifications";
constexpr char kNotificationInterface[] = "org.freedesktop.Notifications";
constexpr char kInformationIcon[] = "dialog-information";
constexpr char kDesktopEntryHint[] = "desktop-entry";
constexpr char kUrgencyHint[] = "urgency";
constexpr uchar kNormalUrgency = 1;
constexpr uint kNewNotification = 0; // replaces_id 0: not a replacement

} // namespace

void showDesktopNotification(const QDBusConnection &bus, const QString &summary, const QString &body,
                             int timeoutMs) {
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNotificationService), QString::fromLatin1(kNotificationPath),
        QString::fromLatin1(kNotificationInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QString::fromLatin1(kDesktopEntryHint), QGuiApplication::desktopFileName());
    // The variant holds a uchar, so the hint travels as a D-Bus byte, the type the notification
    // specification gives urgency; a plain int would go out as another type.
    hints.insert(QString::fromLatin1(kUrgencyHint), QVariant::fromValue(kNormalUrgency));
    // Notify takes its arguments by position and type, so this order must stay; the empty list
    // means no action buttons.
    notify << QGuiApplication::applicationDisplayName() << kNewNotification
           << QString::fromLatin1(kInformationIcon) << summary << body << QStringList() << hints << timeoutMs;
    bus.send(notify);
}
