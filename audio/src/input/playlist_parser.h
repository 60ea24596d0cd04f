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

std::vector<std::string> parsePlaylist(PlaylistKind kind, const std::string &body);

} // namespace lumenaudio
