#include "platform/windowactivation.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

namespace {

// Qt's Wayland platforms: "wayland" and its variants ("wayland-egl", ...).
bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

namespace WindowActivation {

void bringForward(QWidget *window) {
    if (onWayland())
        return;
    window->raise();
    window->activateWindow();
}

} // namespace WindowActivation
