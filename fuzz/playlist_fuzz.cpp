// Playlists of every kind. Input: a byte choosing the response's media type,
// a NUL-ended URL path, then the body.
#include "fuzz_input.h"
#include "input/playlist_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using lumenaudio::PlaylistKind;

constexpr std::size_t kMaxPathBytes = 64;

const char *const kContentTypes[] = {
    "",
    "text/plain",
    "application/octet-stream",
    "audio/x-scpls",
    "application/pls+xml",
    "audio/mpegurl",
    "audio/x-mpegurl",
    "application/vnd.apple.mpegurl",
    "audio/mpeg",
};

bool isUsableEntry(const std::string &url) {
    if (!lumenaudio::isHttpUrl(url))
        return false;
    // As unsigned char, bytes from 0x80 up stay above the space; as negative signed values they
    // would be rejected with the control characters.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    lumenharbor::fuzz::FuzzInput input(data, size);
    const char *contentType = kContentTypes[input.byte() % std::size(kContentTypes)];
    // Takes 64 bytes whenever there are that many, so the body then starts at offset 65 wherever
    // the NUL falls.
    std::string path = input.text(kMaxPathBytes);
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
    const std::string body = input.restText();

    const PlaylistKind kind = lumenaudio::playlistKindOf(contentType, "http://127.0.0.1/" + path);
    // Both list parsers see every body, even one whose type and path point to another kind.
    for (PlaylistKind each : {kind, PlaylistKind::Pls, PlaylistKind::M3u}) {
        const auto entries = lumenaudio::parsePlaylist(each, body);
        FUZZ_CHECK(entries.size() <= lumenaudio::kMaxPlaylistEntries);
        for (const std::string &url : entries) {
            FUZZ_CHECK(isUsableEntry(url));
            // Entries must be verbatim pieces of the body, so a parser that resolved or rewrote
            // URLs would fail here.
            FUZZ_CHECK(body.find(url) != std::string::npos);
        }
    }
    FUZZ_CHECK(lumenaudio::parsePlaylist(PlaylistKind::None, body).empty());
    // The result is dropped: this only runs the check on arbitrary bytes.
    lumenaudio::isHttpUrl(body);
    return 0;
}
