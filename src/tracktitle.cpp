/*
 * Turns the raw tag bytes of a stream into the title to show. next() chooses the source, a parser
 * for that tag format cuts out the value, and decodeTagText() makes text of it. When no title is
 * found, next() falls back on the previous title or on a running number, depending on which tags
 * were there.
 */
#include "tracktitle.h"

#include <QObject>
#include <QTextCodec>

#include <cstring>

namespace TrackTitle {
namespace {

constexpr char kStreamTitleField[] = "StreamTitle='";
constexpr char kFieldEnd[] = "';";
constexpr char kArtistKey[] = "artist=";
constexpr char kTitleKey[] = "title=";

bool startsWithNoCase(const char *text, const char *prefix) {
    return qstrnicmp(text, prefix, static_cast<uint>(std::strlen(prefix))) == 0;
}

// True when `rest` is the end of the block or the start of the next field
// (a name followed by "='").
bool startsNextFieldOrEnds(const char *rest) {
    if (*rest == '\0')
        return true;
    const char *name = rest;
    while ((*name >= 'A' && *name <= 'Z') || (*name >= 'a' && *name <= 'z'))
        ++name;
    return name != rest && name[0] == '=' && name[1] == '\'';
}

// Length of the StreamTitle value that starts at `value`.
std::size_t valueLength(const char *value) {
    const char *firstClose = std::strstr(value, kFieldEnd);
    // Looks for the first close that a new field or the end follows. In "A';B';StreamUrl='';" the
    // close at 1 is followed by "B'", which is no field, so the one at 4 ends the value "A';B".
    for (const char *close = firstClose; close; close = std::strstr(close + 1, kFieldEnd)) {
        if (startsNextFieldOrEnds(close + 2))
            return static_cast<std::size_t>(close - value);
    }
    // No close passed the test, as in "A'; x", so the first one counts and the length is 1.
    if (firstClose)
        return static_cast<std::size_t>(firstClose - value);
    // The check for a semicolon at the very start keeps the unsigned length from wrapping below
    // zero.
    if (const char *semicolon = std::strchr(value, ';'))
        return semicolon == value ? 0 : static_cast<std::size_t>(semicolon - value - 1);
    std::size_t length = std::strlen(value);
    if (length > 0 && value[length - 1] == '\'')
        --length;
    return length;
}

} // namespace

QString decodeTagText(const QByteArray &bytes) {
    QTextCodec::ConverterState state;
    const QString utf8 =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // An unfinished sequence at the end counts against UTF-8 as much as an invalid byte: a final
    // lone E9 leaves a remainder, and the whole text is then read as Windows-1252, where E9 is
    // "é".
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return utf8;
    if (QTextCodec *windows1252 = QTextCodec::codecForName("windows-1252"))
        return windows1252->toUnicode(bytes);
    return QString::fromLatin1(bytes);
}

std::optional<QString> fromShoutcastMeta(const char *meta) {
    const char *field = std::strstr(meta, kStreamTitleField);
    if (!field)
        return std::nullopt;
    const char *value = field + std::strlen(kStreamTitleField);
    return decodeTagText(QByteArray(value, static_cast<int>(valueLength(value))));
}

std::optional<QString> fromOggComments(const char *comments) {
    std::optional<QString> artist;
    std::optional<QString> title;
    for (const char *entry = comments; *entry; entry += std::strlen(entry) + 1) {
        // When a key is repeated, its last value wins.
        if (startsWithNoCase(entry, kArtistKey))
            artist = decodeTagText(QByteArray(entry + std::strlen(kArtistKey)));
        else if (startsWithNoCase(entry, kTitleKey))
            title = decodeTagText(QByteArray(entry + std::strlen(kTitleKey)));
    }
    // An artist without a title still gets the separator, giving "Artist - ".
    if (artist)
        return *artist + QStringLiteral(" - ") + title.value_or(QString());
    return title;
}

QString next(const char *meta, const char *oggComments, const QString &previous, int &untitledCount) {
    // Metadata that is present settles the matter: even without a StreamTitle, the Ogg comments
    // are not consulted and the counter stays as it is.
    if (meta)
        return fromShoutcastMeta(meta).value_or(previous);
    if (oggComments && *oggComments) {
        if (std::optional<QString> title = fromOggComments(oggComments))
            return *title;
    }
    // Counted up before use, so a counter at 0 gives "Track 1".
    ++untitledCount;
    return QObject::tr("Track %1").arg(untitledCount);
}

} // namespace TrackTitle
