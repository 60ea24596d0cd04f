#include "addresses.h"

#include <QRegularExpression>
#include <QUrl>

namespace Addresses {
namespace {

constexpr const char kStationHostVariable[] = "LUMENHARBOR_STATION_HOST";
constexpr const char kPingHostVariable[] = "LUMENHARBOR_PING_HOST";
constexpr const char kStationPortAndPath[] = ":8000/256";
constexpr const char kPingPath[] = "/ping/";

QString hostSetting(const char *variable, const char *builtIn, bool portAllowed)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && isBareHost(value, portAllowed))
        return value;
    return QString::fromUtf8(builtIn);
}

} // namespace

bool isBareHost(const QString &value, bool portAllowed)
{
    static const QRegularExpression host(
        QStringLiteral("^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
                       "|\\[[0-9A-Fa-f:.]+\\])$"));
    static const QRegularExpression hostAndPort(
        QStringLiteral("^(.+?)(?::([0-9]{1,5}))?$"));
    if (!portAllowed)
        return host.match(value).hasMatch();
    const QRegularExpressionMatch parts = hostAndPort.match(value);
    if (!parts.hasMatch() || !host.match(parts.captured(1)).hasMatch())
        return false;
    return parts.captured(2).isEmpty() || parts.captured(2).toInt() <= 65535;
}

QString stationStreamUrl()
{
    return QStringLiteral("http://")
           + hostSetting(kStationHostVariable, LUMENHARBOR_STATION_HOST, false)
           + QLatin1String(kStationPortAndPath);
}

QString pingEndpoint()
{
    return QStringLiteral("http://") + hostSetting(kPingHostVariable, LUMENHARBOR_PING_HOST, true)
           + QLatin1String(kPingPath);
}

QString radioWebUrl() { return QStringLiteral(LUMENHARBOR_RADIO_WEB_URL); }
QString sponsorWebUrl() { return QStringLiteral(LUMENHARBOR_SPONSOR_WEB_URL); }
QString partnerWebUrl() { return QStringLiteral(LUMENHARBOR_PARTNER_WEB_URL); }

QString hostOf(const QString &url)
{
    return QUrl(url, QUrl::TolerantMode).host();
}

} // namespace Addresses
