// Whether a tray host is there, asked of the desktop itself: a private
// dbus-daemon where a stand-in StatusNotifierWatcher may come, and a private
// Xvfb where a stand-in XEmbed tray manager may take the tray selection. The
// host comes after the player first asked, as on a desktop whose tray starts
// late; an answer kept from the first question never sees it.

#include "platform/xembedtray.h"
#include "privatexserver.h"
#include "statusnotifierbus.h"
#include "trayhostprobe.h"
#include "trayhostwatch.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kGrace{300};
constexpr milliseconds kPoll{20};
// Far beyond any time the probe needs; only a broken probe waits it out.
constexpr int kDeadlineMs = 5000;

// An X client that holds the tray manager selection `selection` while it
// lives, on a window of its own, as trayer or a panel's tray does. The X
// server drops the selection when the client goes.
class StandInTrayManager {
public:
    StandInTrayManager(const QByteArray &display, const QByteArray &selection)
        : connection_(xcb_connect(display.constData(), nullptr)) {
        if (xcb_connection_has_error(connection_))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(selection.size()), selection.constData()),
            nullptr);
        if (!atom)
            return;
        xcb_set_selection_owner(connection_, window, atom->atom, XCB_CURRENT_TIME);
        // A reply after the request: the server has made this client the owner.
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
        owns_ = owner && owner->owner == window;
        std::free(owner);
        std::free(atom);
    }

    ~StandInTrayManager() { xcb_disconnect(connection_); }

    StandInTrayManager(const StandInTrayManager &) = delete;
    StandInTrayManager &operator=(const StandInTrayManager &) = delete;

    bool ownsSelection() const { return owns_; }

private:
    xcb_connection_t *connection_;
    bool owns_ = false;
};

constexpr char kScreenZeroSelection[] = "_NET_SYSTEM_TRAY_S0";

// Both kinds of desktop, neither with a tray host yet.
struct TraylessDesktop {
    TraylessDesktop() : bus(QStringLiteral("tray-host-probe")) {}

    bool isUp() const { return bus.isUp() && x.isUp(); }
    TrayHostWatch::HostProbe probe() const {
        return trayHostProbe(bus.player(), std::make_shared<XEmbedTray>(x.display()));
    }

    StatusNotifierBus bus;
    PrivateXServer x;
};

TEST(TrayHostProbe, TheWatchSeesATrayHostOfEitherKindThatComesAfterTheStart) {
    struct Case {
        const char *host;
        std::function<bool(TraylessDesktop &, std::unique_ptr<StandInTrayManager> &)> comes;
    };
    const Case cases[] = {
        {"a StatusNotifier host (the watcher says one registered)",
         [](TraylessDesktop &desktop, std::unique_ptr<StandInTrayManager> &) {
             return desktop.bus.publishWatcher(true);
         }},
        {"an XEmbed tray manager (trayer, a panel's tray)",
         [](TraylessDesktop &desktop, std::unique_ptr<StandInTrayManager> &manager) {
             manager = std::make_unique<StandInTrayManager>(desktop.x.display(), kScreenZeroSelection);
             return manager->ownsSelection();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        TraylessDesktop desktop;
        ASSERT_TRUE(desktop.isUp()) << "dbus-daemon or Xvfb does not start";
        TrayHostWatch watch(desktop.probe(), kGrace, kPoll);
        QSignalSpy missing(&watch, &TrayHostWatch::missing);
        QSignalSpy arrived(&watch, &TrayHostWatch::arrived);
        ASSERT_FALSE(watch.start());
        ASSERT_TRUE(missing.wait(kDeadlineMs));
        std::unique_ptr<StandInTrayManager> manager;
        ASSERT_TRUE(c.comes(desktop, manager));
        EXPECT_TRUE(arrived.wait(kDeadlineMs));
        EXPECT_FALSE(watch.isWatching());
    }
}

TEST(TrayHostProbe, OnlyTheTraySelectionOfTheDisplaysScreenCounts) {
    struct Case {
        const char *owned;
        const char *selection;
        bool hostIsThere;
    };
    const Case cases[] = {
        {"the tray of another screen", "_NET_SYSTEM_TRAY_S1", false},
        {"the tray of screen 0", kScreenZeroSelection, true},
    };
    PrivateXServer x;
    ASSERT_TRUE(x.isUp()) << "Xvfb does not start";
    XEmbedTray tray(x.display());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.owned);
        StandInTrayManager manager(x.display(), c.selection);
        ASSERT_TRUE(manager.ownsSelection());
        EXPECT_EQ(tray.managerIsThere(), c.hostIsThere);
    }
}

TEST(TrayHostProbe, AnXEmbedTrayThatQuitsIsGone) {
    PrivateXServer x;
    ASSERT_TRUE(x.isUp()) << "Xvfb does not start";
    XEmbedTray tray(x.display());
    auto manager = std::make_unique<StandInTrayManager>(x.display(), kScreenZeroSelection);
    ASSERT_TRUE(manager->ownsSelection());
    EXPECT_TRUE(tray.managerIsThere());
    manager.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray.managerIsThere(); }, kDeadlineMs));
}

TEST(TrayHostProbe, NoHostWithoutABusOrAnXServer) {
    const QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                QStringLiteral("tray-host-no-bus"));
    ASSERT_FALSE(noBus.isConnected());
    EXPECT_FALSE(trayHostProbe(noBus, nullptr)());
    EXPECT_FALSE(trayHostProbe(noBus, std::make_shared<XEmbedTray>(":99999"))());
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-host-no-bus"));
}

} // namespace
