// Which tray Qt will use, asked on a private bus of the test's own (a
// dbus-daemon it starts) where a stand-in StatusNotifierWatcher says whether
// a tray host has registered, as XFCE's panel or Plasma's watcher say it.

#include "statusnotifierbus.h"
#include "traykind.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(TrayKind, StatusNotifierOnlyWhenTheWatcherHasAHost) {
    struct Case {
        const char *desktop;
        std::optional<bool> watcherHasHost; // no watcher when unset
        TrayKind expected;
    };
    const Case cases[] = {
        {"no watcher (a bare window manager)", std::nullopt, TrayKind::XEmbed},
        {"a watcher without a host", false, TrayKind::XEmbed},
        {"a watcher with a host (XFCE's status tray)", true, TrayKind::StatusNotifier},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop);
        StatusNotifierBus bus(QStringLiteral("tray-kind-%1").arg(++number));
        ASSERT_TRUE(bus.isUp()) << "dbus-daemon does not start";
        if (c.watcherHasHost) {
            ASSERT_TRUE(bus.publishWatcher(*c.watcherHasHost));
        }
        EXPECT_EQ(trayKindOn(bus.player()), c.expected);
    }
}

TEST(TrayKind, XEmbedWithoutASessionBus) {
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("tray-no-bus"));
    ASSERT_FALSE(none.isConnected());
    EXPECT_EQ(trayKindOn(none), TrayKind::XEmbed);
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-no-bus"));
}

} // namespace
