#pragma once

#include "trayhostwatch.h"

#include <memory>

class QDBusConnection;
class XEmbedTray;

// The question TrayHostWatch asks, put to the desktop itself rather than to
// Qt: Qt looks once per run, at its first tray question, whether a
// StatusNotifier host is there, and keeps that answer, so a player that
// asked Qt before such a host came would never show its icon there. The
// probe is true when `bus` has a StatusNotifierWatcher with a host
// registered (see trayKindOn), or when `xembedTray` sees an X tray manager;
// pass no `xembedTray` where the player does not show on X11.
TrayHostWatch::HostProbe trayHostProbe(const QDBusConnection &bus, std::shared_ptr<XEmbedTray> xembedTray);
