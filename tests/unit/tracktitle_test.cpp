/*
 * Pins down how a title is read from Shoutcast metadata, Ogg comments and raw tag bytes, and which
 * source wins. Both parsers return an empty optional when there is no title, which differs from a
 * title that is an empty string. TrackTitle::next combines them: metadata first, then Ogg
 * comments, then a numbered name whose counter the caller keeps between calls.
 */
#include "tracktitle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MetaCase {
    const char *meta;
    const char *title; // nullptr: the block has no StreamTitle
};

class ShoutcastTitle : public ::testing::TestWithParam<MetaCase> {};

TEST_P(ShoutcastTitle, IsTheStreamTitleValue) {
    const MetaCase &c = GetParam();
    const std::optional<QString> title = TrackTitle::fromShoutcastMeta(c.meta);
    if (!c.title) {
        EXPECT_FALSE(title.has_value());
        return;
    }
    // Stops the test here on failure, since the next check dereferences the optional.
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->toStdString(), c.title);
}

// In "It';s here" the first "';" belongs to the value, so a parser that stopped there would return
// "It". In "StreamTitle=';" the value starts with its ';', leaving nothing before it, hence the
// empty title.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ShoutcastTitle,
    ::testing::Values(MetaCase{"StreamTitle='Artist - Song';StreamUrl='';", "Artist - Song"},
                      MetaCase{"StreamTitle='';", ""}, MetaCase{"StreamUrl='http://x';", nullptr},
                      MetaCase{"", nullptr},
                      // Quotes and semicolons inside the value are kept up to the "';" that
                      // closes the field.
                      MetaCase{"StreamTitle='Rock; Roll';StreamUrl='';", "Rock; Roll"},
                      MetaCase{"StreamTitle='Don't Stop';", "Don't Stop"},
                      MetaCase{"StreamTitle='It';s here';StreamUrl='';", "It';s here"},
                      MetaCase{"StreamTitle='XY;Z';", "XY;Z"},
                      // Without a closing "';" the value ends one character before its first ';'.
                      MetaCase{"StreamTitle='XY;Z", "X"}, MetaCase{"StreamTitle=';", ""},
                      MetaCase{"StreamTitle='No end'", "No end"}, MetaCase{"StreamTitle='", ""},
                      MetaCase{"junk StreamTitle='Late';", "Late"}));

struct DecodeCase {
    QByteArray bytes;
    QString text;
};

// One invalid sequence switches the whole text to Windows-1252: the lone \xc3 after "cut " becomes
// U+00C3. Bytes \x93, \x94 and \x80 tell that code page from Latin-1, where they are control
// characters.
TEST(TagText, IsUtf8WhenValidElseWindows1252) {
    const DecodeCase cases[] = {
        {QByteArray("plain ascii"), QStringLiteral("plain ascii")},
        {QByteArray("Bj\xc3\xb6rk \xe2\x80\x93 J\xc3\xb3ga"), QStringLiteral("Bj\u00f6rk \u2013 J\u00f3ga")},
        {QByteArray("Bj\xf6rk"), QStringLiteral("Bj\u00f6rk")}, // Latin-1
        {QByteArray("\x93Quoted\x94 \x80"), QStringLiteral("\u201cQuoted\u201d \u20ac")},
        {QByteArray("cut \xc3"), QStringLiteral("cut \u00c3")}, // truncated UTF-8
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(TrackTitle::decodeTagText(c.bytes), c.text) << c.bytes.toHex().constData();
}

// \xe9 opens a three-byte UTF-8 sequence, but a space follows, so the bytes are invalid UTF-8 and
// the fallback applies. That space also ends the hex escape in the literal.
TEST(TagText, NonUtf8MetadataReachesTheTitle) {
    EXPECT_EQ(TrackTitle::fromShoutcastMeta("StreamTitle='Caf\xe9 del Mar';").value(),
              QStringLiteral("Caf\u00e9 del Mar"));
}

struct OggCase {
    std::string comments; // NUL-separated; the test adds the closing empty entry
    const char *title;    // nullptr: neither artist nor title
};

// Keys match in either case and in either order, and the last of two artists wins. The explicit
// lengths keep the embedded NULs, which a plain C string constructor would stop at: "artist=A" and
// "title=T" with a NUL each make 9 + 8 = 17.
TEST(OggTitle, ComesFromArtistAndTitle) {
    const OggCase cases[] = {
        {std::string("artist=A\0title=T\0", 17), "A - T"},
        {std::string("TITLE=T\0ARTIST=A\0", 17), "A - T"},
        {std::string("artist=X\0", 9), "X - "},
        {std::string("title=Only\0", 11), "Only"},
        {std::string("artist=Old\0artist=New\0title=T\0", 30), "New - T"},
        {std::string("album=B\0genre=C\0", 16), nullptr},
        {std::string("artistic=no\0", 12), nullptr}, // the key is "artist", not a prefix
    };
    for (const OggCase &c : cases) {
        // The parser gets a pointer without a length, so the empty entry made by this extra NUL is
        // what ends the list.
        const std::string list = c.comments + std::string(1, '\0');
        const std::optional<QString> title = TrackTitle::fromOggComments(list.c_str());
        if (!c.title)
            EXPECT_FALSE(title.has_value()) << c.comments;
        else
            EXPECT_EQ(title.value_or(QStringLiteral("<none>")).toStdString(), c.title);
    }
}

TEST(NextTitle, PrefersMetadataThenOggThenNumbers) {
    int untitled = 0;
    // The literal's own terminator follows the written \0 and supplies the closing empty entry.
    const char ogg[] = "artist=A\0title=T\0";
    EXPECT_EQ(TrackTitle::next("StreamTitle='M';", ogg, QString(), untitled), QStringLiteral("M"));
    EXPECT_EQ(TrackTitle::next(nullptr, ogg, QString(), untitled), QStringLiteral("A - T"));
    EXPECT_EQ(untitled, 0);

    // The counter goes up before it is used, so 0 gives "Track 1". Ogg comments without artist or
    // title count as untitled too.
    EXPECT_EQ(TrackTitle::next(nullptr, nullptr, QString(), untitled), QStringLiteral("Track 1"));
    EXPECT_EQ(TrackTitle::next(nullptr, "\0", QString(), untitled), QStringLiteral("Track 2"));
    EXPECT_EQ(TrackTitle::next(nullptr, "album=B\0", QString(), untitled), QStringLiteral("Track 3"));
    EXPECT_EQ(untitled, 3);
}

// A block that lacks StreamTitle returns the previous title and leaves the counter alone, whereas
// a null block, as above, falls through to the Ogg comments and the numbers.
TEST(NextTitle, MetadataWithoutTitleKeepsThePreviousOne) {
    int untitled = 7;
    EXPECT_EQ(TrackTitle::next("StreamUrl='';", nullptr, QStringLiteral("Before"), untitled),
              QStringLiteral("Before"));
    EXPECT_EQ(untitled, 7);
}

} // namespace
