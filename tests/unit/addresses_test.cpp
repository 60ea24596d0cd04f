/*
 * Checks which strings Addresses accepts as a host and which URLs follow from them. A table goes
 * through isBareHost in both of its modes; the next test sets, replaces and removes the two host
 * variables and reads the URLs after each step. Those variables belong to the whole process, so
 * that test has to leave them unset for whatever runs after it.
 */
#include "addresses.h"

#include <gtest/gtest.h>

namespace {

TEST(Addresses, OverridesAreBareHosts) {
    struct Case {
        const char *value;
        bool asHost;
        bool asHostAndPort;
    };
    // Near pairs mark the borders: eight groups in brackets pass and nine fail, port 65535 passes
    // and 99999 fails, a hex number is refused as the last label (host.0X1F) but not as the first
    // (0xdead.example).
    const Case cases[] = {
        {"127.0.0.1", true, true},
        {"stream.example.org", true, true},
        {"localhost:8080", false, true},
        {"[::1]", true, true},
        {"[::1]:9000", false, true},
        {"host:99999", false, false},
        {"evil.org/x?", false, false},
        {"user@host", false, false},
        {"host#frag", false, false},
        {"http://host", false, false},
        {"-bad.org", false, false},
        {"a b", false, false},
        {"", false, false},
        {"stream.example\n", false, false},
        {"localhost:8080\n", false, false},
        {"\nstream.example", false, false},
        {"[::0:]", false, false},
        {"[.]", false, false},
        {"[1.2.3.4]", false, false},
        {"[]", false, false},
        {"[::]", true, true},
        {"[::ffff:127.0.0.1]", true, true},
        {"[1:2:3:4:5:6:7:8]", true, true},
        {"[1:2:3:4:5:6:7:8:9]", false, false},
        {"[1::2::3]", false, false},
        {"[1.2.3.4::]", false, false},
        {"[12345::]", false, false},
        {"[fe80::1%25eth0]", false, false},
        {"[fe80::1%eth0]", false, false},
        {"[ ::1]", false, false},
        {"[::1 ]", false, false},
        {"[::ffff:01.2.3.4]", false, false},
        {"[::0x1]", false, false},
        {"[v1.x]", false, false},
        {"[::1", false, false},
        {"[::1]:", false, false},
        {"255.255.255.255", true, true},
        {"256.1.1.1", false, false},
        {"1.2.3", false, false},
        {"01.2.3.4", false, false},
        {"127.1", false, false},
        {" 127.0.0.1", false, false},
        {"host.123", false, false},
        {"123abc.example", true, true},
        // Numbers in other bases than decimal: resolvers read them as IPv4.
        {"0x7f000001", false, false},
        {"0xa9fea9fe", false, false},
        {"0x7f.0x0.0x0.0x1", false, false},
        {"127.0.0.0x1", false, false},
        {"host.0X1F", false, false},
        {"host.0x", false, false},
        {"0177.0.0.1", false, false},
        {"2130706433", false, false},
        {"0xdead.example", true, true},
        {"host.x1f", true, true},
        // Port 0 names no server.
        {"localhost:0", false, false},
        {"localhost:00000", false, false},
        {"localhost:1", false, true},
        {"localhost:65535", false, true},
    };
    for (const Case &c : cases) {
        const QString value = QString::fromLatin1(c.value);
        EXPECT_EQ(Addresses::isBareHost(value, false), c.asHost) << c.value;
        EXPECT_EQ(Addresses::isBareHost(value, true), c.asHostAndPort) << c.value;
    }
}

TEST(Addresses, EnvironmentChoosesTheHosts) {
    qputenv("LUMENHARBOR_STATION_HOST", "127.0.0.1");
    qputenv("LUMENHARBOR_PING_HOST", "127.0.0.1:8123");
    // Port 8000 and the path are added to the station host, while the ping variable may bring its
    // own port, here 8123.
    EXPECT_EQ(Addresses::stationStreamUrl(), QStringLiteral("http://127.0.0.1:8000/256"));
    EXPECT_EQ(Addresses::pingEndpoint(), QStringLiteral("http://127.0.0.1:8123/ping/"));

    // A refused value is dropped whole, not repaired: "stream.example\n" does not become
    // stream.example, the built-in host takes its place.
    for (const char *refused : {"evil.org/other?", "stream.example\n", "[::0:]"}) {
        qputenv("LUMENHARBOR_STATION_HOST", refused);
        EXPECT_EQ(Addresses::stationStreamUrl(),
                  QStringLiteral("http://" LUMENHARBOR_STATION_HOST ":8000/256"))
            << refused;
    }
    qunsetenv("LUMENHARBOR_STATION_HOST");
    qunsetenv("LUMENHARBOR_PING_HOST");
    EXPECT_EQ(Addresses::pingEndpoint(), QStringLiteral("http://" LUMENHARBOR_PING_HOST "/ping/"));
}

TEST(Addresses, HostOfAWebAddress) {
    EXPECT_EQ(Addresses::hostOf(QStringLiteral("http://www.example.org")), QStringLiteral("www.example.org"));
    // Only a non-empty host is asked for, so the web addresses can change without touching this
    // test.
    EXPECT_FALSE(Addresses::hostOf(Addresses::radioWebUrl()).isEmpty());
    EXPECT_FALSE(Addresses::hostOf(Addresses::sponsorWebUrl()).isEmpty());
}

} // namespace
