/*
 * Pins down how a playlist is recognised and which stream URLs come out of it. playlistKindOf
 * picks the format from media type and URL, and parsePlaylist takes a body of that format apart;
 * the tests call the two separately, on text built in place, without files or network. They share
 * no state and may run in any order.
 */
#include "input/playlist_parser.h"

#include <gtest/gtest.h>

namespace lumenaudio {
namespace {

using Entries = std::vector<std::string>;

// The media type is asked first: audio/mpeg and text/html give None even beside a playlist
// extension, while text/plain, application/octet-stream and an empty type leave the choice to the
// URL. There the extension counts in either case and ends before a query or fragment, so
// radio.m3u?x=1 is M3u.
TEST(PlaylistParser, KindFromMediaTypeOrExtension) {
    struct Case {
        const char *contentType;
        const char *url;
        PlaylistKind kind;
    } cases[] = {
        {"audio/x-scpls", "http://h/listen", PlaylistKind::Pls},
        {"application/pls+xml", "http://h/x", PlaylistKind::Pls},
        {"audio/x-mpegurl", "http://h/x", PlaylistKind::M3u},
        {"audio/mpegurl", "http://h/x", PlaylistKind::M3u},
        {"application/vnd.apple.mpegurl", "http://h/x", PlaylistKind::M3u},
        {"text/plain", "http://h/radio.PLS", PlaylistKind::Pls},
        {"", "http://h/radio.m3u?x=1", PlaylistKind::M3u},
        {"application/octet-stream", "http://h/a.m3u8#frag", PlaylistKind::M3u},
        {"audio/mpeg", "http://h/radio.pls", PlaylistKind::None},  // audio wins over the name
        {"text/plain", "http://h.pls/stream", PlaylistKind::None}, // a dot in the host is no extension
        {"text/html", "http://h/x.m3u", PlaylistKind::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(playlistKindOf(c.contentType, c.url), c.kind) << c.contentType << " " << c.url;
}

TEST(PlaylistParser, PlsKeepsFileEntriesInOrder) {
    // The body opens with a UTF-8 byte order mark, and the second entry has a lower-case key and
    // stray spaces. Neither may cost an entry, and the third keeps the capitals of its scheme.
    const std::string body = "\xEF\xBB\xBF[playlist]\r\n"
                             "NumberOfEntries=3\r\n"
                             "File1=http://one.example/a\r\n"
                             "Title1=One\r\n"
                             "file2 = https://two.example:8443/b?c=d \r\n"
                             "Length1=-1\r\n"
                             "File3=HTTP://three.example/\r\n"
                             "Version=2\r\n";
    EXPECT_EQ(parsePlaylist(PlaylistKind::Pls, body),
              (Entries{"http://one.example/a", "https://two.example:8443/b?c=d", "HTTP://three.example/"}));
}

TEST(PlaylistParser, M3uSkipsCommentsAndBlankLines) {
    const std::string body = "#EXTM3U\n#EXTINF:-1,Station\nhttp://a.example/s\n\n   \nhttps://b.example/t\n";
    EXPECT_EQ(parsePlaylist(PlaylistKind::M3u, body), (Entries{"http://a.example/s", "https://b.example/t"}));
}

TEST(PlaylistParser, OnlyAbsoluteHttpEntriesSurvive) {
    const std::string body = "file:///etc/passwd\n"
                             "ftp://files.example/a.mp3\n"
                             "relative/path.mp3\n"
                             "/absolute/path.mp3\n"
                             "javascript:alert(1)\n"
                             "http://\n"
                             "http://bad host/with space\n"
                             "httpx://not.example/\n"
                             "rtsp://cam.example/\n"
                             "http://good.example/ok\n";
    EXPECT_EQ(parsePlaylist(PlaylistKind::M3u, body), (Entries{"http://good.example/ok"}));
    // FileX holds a usable URL but has no number in its key, so it yields nothing either.
    EXPECT_EQ(parsePlaylist(PlaylistKind::Pls, "File1=file:///x\nFile2=smb://y/z\nFileX=http://a/\n"),
              Entries{});
}

TEST(PlaylistParser, GarbageAndHugeInputStayBounded) {
    std::string garbage;
    // 131 is odd, so each run of 256 steps yields every byte value once, NUL and line ends
    // included.
    for (int i = 0; i < 100000; ++i)
        garbage.push_back(static_cast<char>((i * 131) % 256));
    EXPECT_NO_THROW(parsePlaylist(PlaylistKind::Pls, garbage));
    EXPECT_NO_THROW(parsePlaylist(PlaylistKind::M3u, garbage));

    std::string many;
    // The 1000 URLs all differ, so a shorter result shows the cap at work and not a merging of
    // duplicates.
    for (int i = 0; i < 1000; ++i)
        many += "http://h.example/" + std::to_string(i) + "\n";
    EXPECT_EQ(parsePlaylist(PlaylistKind::M3u, many).size(), kMaxPlaylistEntries);
}

TEST(PlaylistParser, ACutBodyKeepsOnlyTheEntriesThatEndedInIt) {
    struct Case {
        PlaylistKind kind;
        const char *body;
        Entries whole; // the server ended the body
        Entries cut;   // the body is what was read of a longer one
    };
    // A URL that lost its end can still look valid, as File2's does, so only a line end proves an
    // entry complete. A cut body therefore loses its unterminated last line, even when that was
    // the sole entry.
    const Case cases[] = {
        {PlaylistKind::M3u,
         "http://a.example/s\nhttp://b.example/lo",
         {"http://a.example/s", "http://b.example/lo"},
         {"http://a.example/s"}},
        {PlaylistKind::M3u, "http://a.example/s\r\n", {"http://a.example/s"}, {"http://a.example/s"}},
        {PlaylistKind::M3u, "http://a.example/s", {"http://a.example/s"}, {}},
        {PlaylistKind::Pls,
         "[playlist]\r\nFile1=http://a.example/s\r\nFile2=http://b.ex",
         {"http://a.example/s", "http://b.ex"},
         {"http://a.example/s"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parsePlaylist(c.kind, c.body, PlaylistBody::Whole), c.whole) << c.body;
        EXPECT_EQ(parsePlaylist(c.kind, c.body, PlaylistBody::Cut), c.cut) << c.body;
    }
}

} // namespace
} // namespace lumenaudio
