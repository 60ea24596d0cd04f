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

// GNOME Shell's AppIndicator extension opens an item's menu on one left
// click; the player's menu then starts with Listen. It is told by the watcher
// being the shell's own.
TEST(TrayKind, AClickOpensTheMenuOnlyWhereTheWatcherIsGnomeShells) {
    enum class Shell { None, OwnsTheWatcher, BesideTheWatcher };
    struct Case {
        const char *desktop;
        bool watcher;
        Shell shell;
        bool expected;
    };
    const Case cases[] = {
        {"no watcher, no shell (a bare window manager)", false, Shell::None, false},
        {"a watcher of another program (XFCE's panel)", true, Shell::None, false},
        {"GNOME Shell without the extension", false, Shell::BesideTheWatcher, false},
        {"GNOME Shell beside another program's watcher", true, Shell::BesideTheWatcher, false},
        {"GNOME Shell with its AppIndicator extension", true, Shell::OwnsTheWatcher, true},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop);
        StatusNotifierBus bus(QStringLiteral("tray-click-%1").arg(++number));
        ASSERT_TRUE(bus.isUp()) << "dbus-daemon does not start";
        if (c.watcher) {
            ASSERT_TRUE(bus.publishWatcher(true));
        }
        if (c.shell != Shell::None) {
            ASSERT_TRUE(bus.claimGnomeShellName(c.shell == Shell::OwnsTheWatcher));
        }
        EXPECT_EQ(trayClickOpensMenuOn(bus.player()), c.expected);
    }
}

TEST(TrayKind, XEmbedWithoutASessionBus) {
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("tray-no-bus"));
    ASSERT_FALSE(none.isConnected());
    EXPECT_EQ(trayKindOn(none), TrayKind::XEmbed);
    EXPECT_FALSE(trayClickOpensMenuOn(none));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-no-bus"));
}

} // namespace
