// Whether the tray host lists the player's item, asked on a private bus of
// the test's own where a stand-in StatusNotifierWatcher lists items the way
// the desktops' watchers do: by the name Qt's tray registers, with or without
// the object path, or by a connection's unique name.

#include "statusnotifierbus.h"
#include "trayitemlisting.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString itemName(qint64 pid) { return QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(pid); }

TEST(TrayItemListing, OnlyTheItemsOfThisProcessCount) {
    const qint64 pid = QCoreApplication::applicationPid();
    struct Case {
        const char *watcher;
        std::function<QStringList(const StatusNotifierBus &)> items;
        bool expected;
    };
    const Case cases[] = {
        {"lists nothing (GNOME's extension after it dropped the item)", [](auto &) { return QStringList(); },
         false},
        {"lists the bare name (GNOME's extension)", [&](auto &) { return QStringList{itemName(pid)}; }, true},
        {"lists the name with the path (Plasma)",
         [&](auto &) { return QStringList{itemName(pid) + QStringLiteral("/StatusNotifierItem")}; }, true},
        {"lists a connection's unique name with the path (XFCE)",
         [](auto &bus) {
             return QStringList{bus.playerUniqueName() + QStringLiteral("/StatusNotifierItem")};
         },
         true},
        {"lists another program's item",
         [&](auto &) { return QStringList{itemName(pid + 1) + QStringLiteral("/StatusNotifierItem")}; },
         false},
        {"lists a program whose number begins with this one's",
         [&](auto &) { return QStringList{itemName(pid * 10 + 1)}; }, false},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.watcher);
        StatusNotifierBus bus(QStringLiteral("tray-item-%1").arg(++number));
        ASSERT_TRUE(bus.isUp()) << "dbus-daemon does not start";
        ASSERT_TRUE(bus.publishWatcher(true, c.items(bus)));
        EXPECT_EQ(trayItemListedOn(bus.player(), pid), c.expected);
    }
}

TEST(TrayItemListing, NothingIsListedWithoutAWatcher) {
    StatusNotifierBus bus(QStringLiteral("tray-item-none"));
    ASSERT_TRUE(bus.isUp()) << "dbus-daemon does not start";
    EXPECT_FALSE(trayItemListedOn(bus.player(), QCoreApplication::applicationPid()));
}

} // namespace
