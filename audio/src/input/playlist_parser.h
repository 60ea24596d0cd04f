// Reads .pls and .m3u playlists and keeps the entries the engine may follow:
// absolute http:// and https:// addresses only.
#pragma once

#include "util/http_url.h"

#include <cstddef>
#include <string>
#include <vector>

namespace lumenaudio {

enum class PlaylistKind { None, Pls, M3u };

// Which kind of playlist a response is, from its media type and, for generic
// types, the path's extension.
PlaylistKind playlistKindOf(const std::string &contentType, const std::string &url);

constexpr std::size_t kMaxPlaylistEntries = 16;

// Whether the body is all the server sent, or only what was read of it (cut
// at the engine's limit, or the transfer broke off).
enum class PlaylistBody { Whole, Cut };

// The entries of a playlist. Of a cut body only the lines that ended inside
// it count: the last one may be the start of a longer address.
std::vector<std::string> parsePlaylist(PlaylistKind kind, const std::string &body,
                                       PlaylistBody whole = PlaylistBody::Whole);

} // namespace lumenaudio
