#pragma once

#include <QString>

// The network addresses the player uses. Hosts come from the build settings;
// LUMENHARBOR_STATION_HOST and LUMENHARBOR_PING_HOST replace the station host
// and the ping endpoint's host[:port] at run time (tests and the demo use them).
namespace Addresses {

// http://<station host>:8000/256
QString stationStreamUrl();
// http://<ping host>/ping/
QString pingEndpoint();

QString radioWebUrl();
QString sponsorWebUrl();
QString partnerWebUrl();

// The host part of an address, as the About box shows it.
QString hostOf(const QString &url);

// A value of one of the environment overrides is used only when it is a bare
// host (and, where allowed, a port): nothing that could add a path, a query,
// user information or another scheme to the address.
bool isBareHost(const QString &value, bool portAllowed);

} // namespace Addresses
