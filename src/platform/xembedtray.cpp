/*
 * Connects to the X server once, resolves the atom of the tray selection for the default screen,
 * and looks up its owner at each query. A failure during setup leaves the atom at 0, and
 * managerIsThere() then answers false without asking the server.
 */
#include "platform/xembedtray.h"

#ifdef LUMENHARBOR_HAVE_XCB

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr char kManagerSelectionPrefix[] = "_NET_SYSTEM_TRAY_S";

struct FreeReply {
    // xcb allocates replies with malloc and leaves them to the caller.
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

} // namespace

XEmbedTray::XEmbedTray(const QByteArray &display) {
    int screen = 0;
    connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    // xcb_connect returns an object even on failure, and the destructor must still disconnect it.
    if (xcb_connection_has_error(connection_))
        return;
    const QByteArray selection = kManagerSelectionPrefix + QByteArray::number(screen);
    // The 0 creates a missing atom, so a tray that starts later is found under it; screen 0 gives
    // _NET_SYSTEM_TRAY_S0.
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(selection.size()), selection.constData()),
        nullptr));
    if (atom)
        managerSelection_ = atom->atom;
}

XEmbedTray::~XEmbedTray() { xcb_disconnect(connection_); }

bool XEmbedTray::managerIsThere() {
    if (managerSelection_ == XCB_ATOM_NONE || xcb_connection_has_error(connection_))
        return false;
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, managerSelection_), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

#else

XEmbedTray::XEmbedTray(const QByteArray &) {}

XEmbedTray::~XEmbedTray() = default;

bool XEmbedTray::managerIsThere() { return false; }

#endif
