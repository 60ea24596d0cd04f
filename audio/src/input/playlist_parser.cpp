/*
 * Decides whether a response is a playlist and extracts the addresses it lists. playlistKindOf
 * picks the format from the media type or the path's extension; parsePlaylist then walks the body
 * line by line and passes candidates to addEntry, which drops what is not a clean http or https
 * address and enforces the entry limit.
 */
#include "input/playlist_parser.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace lumenaudio {
namespace {

using text::lower;
using text::trim;

std::string pathExtension(const std::string &url) {
    std::string path = url;
    const std::size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos)
        path.resize(cut);
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "/v1.2/live" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return lower(path.substr(dot + 1));
}

void addEntry(std::vector<std::string> &entries, const std::string &candidate) {
    const std::string url = trim(candidate);
    if (entries.size() < kMaxPlaylistEntries && isHttpUrl(url) && !text::hasControlOrSpace(url))
        entries.push_back(url);
}

} // namespace

// The media type is compared exactly, so it must arrive in lower case and without parameters such
// as a charset.
PlaylistKind playlistKindOf(const std::string &contentType, const std::string &url) {
    if (contentType == "audio/x-scpls" || contentType == "application/pls+xml")
        return PlaylistKind::Pls;
    if (contentType == "audio/x-mpegurl" || contentType == "audio/mpegurl" ||
        contentType == "application/x-mpegurl" || contentType == "application/vnd.apple.mpegurl")
        return PlaylistKind::M3u;
    const bool generic =
        contentType.empty() || contentType == "text/plain" || contentType == "application/octet-stream";
    // A specific type outranks the extension: audio/mpeg at a path ending in .pls is not a
    // playlist.
    if (!generic)
        return PlaylistKind::None;
    const std::string ext = pathExtension(url);
    if (ext == "pls")
        return PlaylistKind::Pls;
    if (ext == "m3u" || ext == "m3u8")
        return PlaylistKind::M3u;
    return PlaylistKind::None;
}

std::vector<std::string> parsePlaylist(PlaylistKind kind, const std::string &body, PlaylistBody whole) {
    std::vector<std::string> entries;
    std::string text = body;
    if (whole == PlaylistBody::Cut) {
        const std::size_t lastBreak = text.find_last_of("\r\n");
        // For "File1=x\nFile2=ht" the last break is at index 7, so 8 characters stay and the
        // unfinished second line goes. Without a break nothing stays.
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    // A UTF-8 byte order mark would otherwise stick to the first line and hide a "file" key or an
    // address there.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && entries.size() < kMaxPlaylistEntries) {
        line = trim(line);
        if (line.empty())
            continue;
        if (kind == PlaylistKind::Pls) {
            // FileN=URL; other keys ([playlist], TitleN, LengthN, ...) are skipped.
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = lower(trim(line.substr(0, eq)));
            // "File12" passes as "file12". The size check is needed because all_of is true for an
            // empty range, which would let a bare "file" through. Entries keep the order of their
            // lines; the numbers are not used for sorting.
            if (key.size() > 4 && key.rfind("file", 0) == 0 &&
                std::all_of(key.begin() + 4, key.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
                addEntry(entries, line.substr(eq + 1));
        } else if (kind == PlaylistKind::M3u) {
            if (line[0] != '#')
                addEntry(entries, line);
        }
    }
    return entries;
}

} // namespace lumenaudio
