/*
 * Splits a station's single title into artist and title by plain string search, keeping no state
 * between calls.
 */
#include "mpristrack.h"

#include "mprisnames.h"

namespace {

constexpr char kArtistTitleSeparator[] = " - ";

} // namespace

MprisTrack mprisTrackFromTitle(const QString &trackTitle) {
    if (trackTitle.trimmed().isEmpty())
        return {QString(), QString::fromUtf8(MprisNames::kStationName)};
    const QString separator = QString::fromLatin1(kArtistTitleSeparator);
    const int at = trackTitle.indexOf(separator);
    if (at >= 0) {
        const QString artist = trackTitle.left(at).trimmed();
        const QString title = trackTitle.mid(at + separator.size()).trimmed();
        // " - News" matches at 0 and leaves no artist, so it falls through and comes back whole,
        // untrimmed.
        if (!artist.isEmpty() && !title.isEmpty())
            return {artist, title};
    }
    return {QString(), trackTitle};
}
