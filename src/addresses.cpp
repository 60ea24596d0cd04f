#include "addresses.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace Addresses {
namespace {

constexpr const char kStationHostVariable[] = "LUMENHARBOR_STATION_HOST";
constexpr const char kPingHostVariable[] = "LUMENHARBOR_PING_HOST";
constexpr const char kStationPortAndPath[] = ":8000/256";
constexpr const char kPingPath[] = "/ping/";

constexpr int kLowestPort = 1; // port 0 names no server
constexpr int kHighestPort = 65535;
constexpr int kLongestHostName = 253;

// Dotted decimal: four parts of 0..255 without leading zeros.
bool isIpv4Address(const QString &value) {
    static const QRegularExpression address(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\\.){3}"
                       "(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])")));
    return address.match(value).hasMatch();
}

// An IPv6 address in the colon notation of RFC 4291, optionally ending in a
// dotted IPv4 address; no zone.
bool isIpv6Address(const QString &value) {
    static const QRegularExpression piece(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{1,4}")));
    constexpr int kPieces = 8;
    const int gap = value.indexOf(QStringLiteral("::"));
    if (gap >= 0 && value.indexOf(QStringLiteral("::"), gap + 1) >= 0)
        return false;
    const auto countPieces = [](const QString &side, int &count) {
        if (side.isEmpty())
            return true;
        const QStringList parts = side.split(QLatin1Char(':'));
        for (int i = 0; i < parts.size(); ++i) {
            const bool last = i == parts.size() - 1;
            if (last && parts[i].contains(QLatin1Char('.'))) {
                if (!isIpv4Address(parts[i]))
                    return false;
                count += 2;
            } else if (piece.match(parts[i]).hasMatch()) {
                count += 1;
            } else {
                return false;
            }
        }
        return true;
    };
    int pieces = 0;
    if (gap < 0)
        return countPieces(value, pieces) && pieces == kPieces;
    int tail = 0;
    if (!countPieces(value.left(gap), pieces) || !countPieces(value.mid(gap + 2), tail))
        return false;
    // A dotted IPv4 part may only end the address.
    if (value.left(gap).contains(QLatin1Char('.')))
        return false;
    return pieces + tail < kPieces;
}

// A host name of letters, digits and hyphens, or a dotted IPv4 address, or an
// IPv6 address in brackets. A name whose last label is a number, decimal or
// hexadecimal ("0x7f000001", "0x7f.0x0.0x0.0x1"), is read as an IPv4 address
// by URL parsers and by the system's resolver, so it must be a dotted decimal
// one.
bool isHost(const QString &value) {
    static const QRegularExpression name(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    static const QRegularExpression numericLastLabel(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:.*\\.)?(?:[0-9]+|0[Xx][0-9A-Fa-f]*)")));
    if (value.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']')))
        return isIpv6Address(value.mid(1, value.size() - 2));
    if (value.size() > kLongestHostName || !name.match(value).hasMatch())
        return false;
    return !numericLastLabel.match(value).hasMatch() || isIpv4Address(value);
}

QString hostSetting(const char *variable, const char *builtIn, bool portAllowed) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && isBareHost(value, portAllowed))
        return value;
    return QString::fromUtf8(builtIn);
}

} // namespace

bool isBareHost(const QString &value, bool portAllowed) {
    // Whole-value matches only: "$" alone would also accept a final line feed.
    static const QRegularExpression hostAndPort(
        QRegularExpression::anchoredPattern(QStringLiteral("(.+?)(?::([0-9]{1,5}))?")));
    if (!portAllowed)
        return isHost(value);
    const QRegularExpressionMatch parts = hostAndPort.match(value);
    if (!parts.hasMatch() || !isHost(parts.captured(1)))
        return false;
    if (parts.captured(2).isEmpty())
        return true;
    const int port = parts.captured(2).toInt();
    return port >= kLowestPort && port <= kHighestPort;
}

QString stationStreamUrl() {
    return QStringLiteral("http://") + hostSetting(kStationHostVariable, LUMENHARBOR_STATION_HOST, false) +
           QLatin1String(kStationPortAndPath);
}

QString pingEndpoint() {
    return QStringLiteral("http://") + hostSetting(kPingHostVariable, LUMENHARBOR_PING_HOST, true) +
           QLatin1String(kPingPath);
}

QString radioWebUrl() { return QStringLiteral(LUMENHARBOR_RADIO_WEB_URL); }
QString sponsorWebUrl() { return QStringLiteral(LUMENHARBOR_SPONSOR_WEB_URL); }
QString partnerWebUrl() { return QStringLiteral(LUMENHARBOR_PARTNER_WEB_URL); }

QString hostOf(const QString &url) { return QUrl(url, QUrl::TolerantMode).host(); }

} // namespace Addresses
