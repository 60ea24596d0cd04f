#include "addresses.h"

#include <QHostAddress>
#include <QRegularExpression>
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

// Dotted decimal: four parts of 0..255 without leading zeros. QHostAddress
// also reads the shorter and other-based forms a resolver takes ("127.1",
// "0x7f000001", "01.2.3.4") and spaces around; its own writing of the
// address is the strict form.
bool isIpv4Address(const QString &value) {
    QHostAddress address;
    return address.setAddress(value) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == value;
}

// An IPv6 address in the colon notation of RFC 4291, optionally ending in a
// dotted IPv4 address; no zone. QHostAddress also takes a zone ("%eth0")
// and skips spaces anywhere, so only the notation's own characters may come
// in, and an IPv4 ending must be strict dotted decimal.
bool isIpv6Address(const QString &value) {
    static const QRegularExpression notation(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f:.]+")));
    QHostAddress address;
    if (!notation.match(value).hasMatch() || !address.setAddress(value) ||
        address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    return !value.contains(QLatin1Char('.')) ||
           isIpv4Address(value.mid(value.lastIndexOf(QLatin1Char(':')) + 1));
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
