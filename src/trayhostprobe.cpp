#include "trayhostprobe.h"

#include "platform/xembedtray.h"
#include "traykind.h"

#include <QDBusConnection>

#include <utility>

TrayHostWatch::HostProbe trayHostProbe(const QDBusConnection &bus, std::shared_ptr<XEmbedTray> xembedTray) {
    // The X server answers at once; a watcher on the bus may take its time.
    return [bus, xembedTray = std::move(xembedTray)] {
        return (xembedTray && xembedTray->managerIsThere()) || trayKindOn(bus) == TrayKind::StatusNotifier;
    };
}
