/*
 * Joins three separately translated pieces into one message: a fixed opening, one of two middles
 * picked by the flag, and fixed advice.
 */
#include "notraytext.h"

#include <QCoreApplication>

namespace {
// Ends in a colon and a space because either middle follows on directly.
constexpr char kWithoutTray[] =
    "Lumenharbor lives in the notification area (the system tray), and this desktop "
    "has none: ";
constexpr char kNoWayToReach[] = "there is no icon to click to start or stop the station or to quit.";
constexpr char kMediaControlsReach[] =
    "there is no icon to click. Until there is, the desktop's media controls and media keys "
    "start and stop the station and can quit Lumenharbor.";
constexpr char kWhatToDo[] = "\n\nUse a desktop with a notification area, or on GNOME add the AppIndicator "
                             "extension (\"AppIndicator and KStatusNotifierItem Support\"). The icon appears "
                             "as soon as a notification area is there; Lumenharbor keeps running until then.";
} // namespace

QString noTrayText(bool mediaControlsReachPlayer) {
    const char *reach = mediaControlsReachPlayer ? kMediaControlsReach : kNoWayToReach;
    // Qt looks up each piece by its exact source text in this context, so a reworded constant
    // shows untranslated until the translations are updated to match.
    return QCoreApplication::translate("MainWindow", kWithoutTray) +
           QCoreApplication::translate("MainWindow", reach) +
           QCoreApplication::translate("MainWindow", kWhatToDo);
}
