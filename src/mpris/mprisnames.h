#pragma once

// Where the player shows itself to media controls on the session bus.
namespace MprisNames {

constexpr char kServiceName[] = "org.mpris.MediaPlayer2.lumenharbor";
constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char kPropertiesChanged[] = "PropertiesChanged";

// Each title gets a track id of its own under this path; "none" stands for
// no title at all.
constexpr char kTrackIdPrefix[] = "/org/lumenharbor/track/";
constexpr char kNoTrackId[] = "/org/lumenharbor/track/none";

constexpr char kIdentity[] = "Lumenharbor";
// The station the player plays: the title shown while there is no track title.
constexpr char kStationName[] = "Lumenharbor.FM";
constexpr char kDesktopEntry[] = "lumenharbor";

constexpr char kPlaying[] = "Playing";
constexpr char kStopped[] = "Stopped";

} // namespace MprisNames
