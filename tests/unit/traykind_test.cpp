// Which tray Qt will use, asked on a private bus of the test's own (a
// dbus-daemon it starts) where a stand-in StatusNotifierWatcher says whether
// a tray host has registered, as XFCE's panel or Plasma's watcher say it.

#include "privatebusdaemon.h"
#include "traykind.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kThreadStopMs = 5000;

// The watcher's one property that decides the tray kind.
class StandInWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    explicit StandInWatcher(bool hostRegistered) : hostRegistered_(hostRegistered) {}
    bool hostRegistered() const { return hostRegistered_; }

private:
    const bool hostRegistered_;
};

// A dbus-daemon of its own, and on it, when asked, a watcher that answers
// from a thread of its own, as another program would, while the player's
// call blocks the test's thread. Connections are named after `name`.
class PrivateBus
{
public:
    explicit PrivateBus(const QString &name)
        : watcherConnection_(name + QStringLiteral("-watcher")),
          playerConnection_(name + QStringLiteral("-player"))
    {
    }

    ~PrivateBus()
    {
        watcherThread_.quit();
        watcherThread_.wait(kThreadStopMs);
        delete watcher_;
        QDBusConnection::disconnectFromBus(watcherConnection_);
        QDBusConnection::disconnectFromBus(playerConnection_);
    }

    bool isUp() const { return daemon_.isUp(); }

    bool publishWatcher(bool hostRegistered)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(daemon_.address(), watcherConnection_);
        watcher_ = new StandInWatcher(hostRegistered);
        watcher_->moveToThread(&watcherThread_);
        watcherThread_.start();
        return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_,
                                         QDBusConnection::ExportAllProperties)
               && connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    QDBusConnection player() const
    {
        return QDBusConnection::connectToBus(daemon_.address(), playerConnection_);
    }

private:
    const QString watcherConnection_;
    const QString playerConnection_;
    PrivateBusDaemon daemon_;
    QThread watcherThread_;
    StandInWatcher *watcher_ = nullptr;
};

TEST(TrayKind, StatusNotifierOnlyWhenTheWatcherHasAHost)
{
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
        PrivateBus bus(QStringLiteral("tray-kind-%1").arg(++number));
        ASSERT_TRUE(bus.isUp()) << "dbus-daemon does not start";
        if (c.watcherHasHost) {
            ASSERT_TRUE(bus.publishWatcher(*c.watcherHasHost));
        }
        EXPECT_EQ(trayKindOn(bus.player()), c.expected);
    }
}

TEST(TrayKind, XEmbedWithoutASessionBus)
{
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                      QStringLiteral("tray-no-bus"));
    ASSERT_FALSE(none.isConnected());
    EXPECT_EQ(trayKindOn(none), TrayKind::XEmbed);
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-no-bus"));
}

} // namespace

#include "traykind_test.moc"
