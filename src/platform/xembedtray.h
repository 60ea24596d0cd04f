#pragma once

#include <QByteArray>

#include <cstdint>

struct xcb_connection_t;

// Asks the X server whether an XEmbed system tray runs on the default screen
// of an X display: a tray manager owns the selection _NET_SYSTEM_TRAY_S<n>
// of screen n for as long as it runs. Every question goes to the server
// anew over a connection of this object's own, so a tray that comes or goes
// is seen at the next question. Used from one thread (the GUI thread). A
// display that cannot be reached, or a build without libxcb, has no tray.
class XEmbedTray {
public:
    // `display` names the display as DISPLAY does; empty: DISPLAY itself.
    explicit XEmbedTray(const QByteArray &display = QByteArray());
    ~XEmbedTray();

    XEmbedTray(const XEmbedTray &) = delete;
    XEmbedTray &operator=(const XEmbedTray &) = delete;

    bool managerIsThere();

private:
    xcb_connection_t *connection_ = nullptr;
    std::uint32_t managerSelection_ = 0; // the selection's atom; 0 when unknown
};
