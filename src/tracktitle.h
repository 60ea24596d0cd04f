#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Track titles from a stream's tags.
namespace TrackTitle {

// Tag bytes as text: UTF-8 when they are valid UTF-8, otherwise Windows-1252,
// the charset of most stations that do not send UTF-8.
QString decodeTagText(const QByteArray &bytes);

// The StreamTitle value of a Shoutcast metadata block such as
// "StreamTitle='Artist - Song';StreamUrl='';", or nothing when the block has no
// StreamTitle field. The value ends at the "';" that closes the field, so quotes
// and semicolons inside a title are kept; a block without a closing "';" ends
// the value one character before its first ';' (or at the end of the block).
std::optional<QString> fromShoutcastMeta(const char *meta);

// "artist - title" or "title" from Ogg comments ("key=value" strings, each
// NUL-terminated, ended by an empty one), or nothing when neither key is there.
std::optional<QString> fromOggComments(const char *comments);

// The title to show, given the stream's current tags (either may be null):
// Shoutcast metadata first, then Ogg comments, else "Track N" with the next
// number of untitledCount. Metadata without a StreamTitle keeps `previous`.
QString next(const char *meta, const char *oggComments, const QString &previous, int &untitledCount);

} // namespace TrackTitle
