#pragma once

#include <QString>

// What the box says when the desktop has no notification area, for a
// listener who may still reach the player another way: with
// `mediaControlsReachPlayer` (the player is on the session bus as a media
// player, which GNOME's date menu, media keys and applets drive), the box
// says that these start and stop the station; without, that nothing can.
QString noTrayText(bool mediaControlsReachPlayer);
