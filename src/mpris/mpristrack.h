#pragma once

#include <QString>

// What media controls show for the player's current track: the artist and the
// title, split from the one title the station sends.
struct MprisTrack {
    QString artist; // empty when the station's title names none
    QString title;  // never empty
};

// Stations send "Artist - Title" in one string: it is split at the first " - ",
// each side trimmed, when both sides keep some text. A title without such a
// split stays whole, with no artist. Without a title (stopped, or buffering
// before the first one) the title is the station's name, so that a desktop does
// not show its "Unknown title".
MprisTrack mprisTrackFromTitle(const QString &trackTitle);
