// Connecting to a host with several addresses, against addresses of the
// test's own network namespace: 127.0.0.1 where a socket listens, 127.0.0.3
// and ::1 where nothing does (refused), and 127.0.0.2 and ::1 behind an
// nftables rule that drops SYNs (silent, as a broken route is). A silent
// address must not hold up the next one for a whole attempt time-out, and a
// host whose every address answered "no" fails at once instead of at the
// connect deadline.
#include "input/connection_racer.h"
#include "input/download.h"
#include "input/plain_http_download.h"
#include "input/tcp_connection.h"
#include "endpoints.h"
#include "loopback_server.h"
#include "private_network.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Connection;
using test::endpointAt;
using test::LoopbackServer;

constexpr auto kRaceDeadline = 10s;

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// SYNs to 127.0.0.2 vanish, and those to ::1 on port and port + 2; on
// every other loopback address and port the kernel answers.
bool dropSynsToSilentAddresses(int port) {
    return test::nft(
               "add table inet lumenaudio_race\n"
               "add chain inet lumenaudio_race in { type filter hook input priority 0; }\n"
               "add rule inet lumenaudio_race in ip daddr 127.0.0.2 tcp flags & (syn | ack) == syn drop\n"
               "add rule inet lumenaudio_race in ip6 daddr ::1 tcp dport { " +
               std::to_string(port) + ", " + std::to_string(port + 2) +
               " } tcp flags & (syn | ack) == syn drop\n") == 0;
}

// A listening socket on 127.0.0.1 that never accepts: the kernel completes
// the handshake by itself, so no thread of the test opens descriptors.
class ListeningSocket {
public:
    ListeningSocket() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            listen(fd_, 16) == 0 && getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ListeningSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

int openDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

template <typename Body> void inPrivateNetwork(Body &&body) {
    const auto refused = test::runInPrivateNetwork(body);
    if (refused)
        GTEST_SKIP() << "needs a network namespace of its own (root): " << *refused;
}

// What an address does when a client connects to it on the server's port.
enum class Role { Good, Refused, Silent, RefusedV6, SilentV6, OtherSilentV6 };

Endpoint endpointFor(Role role, int port) {
    switch (role) {
    case Role::Good:
        return endpointAt("127.0.0.1", port);
    case Role::Refused:
        return endpointAt("127.0.0.3", port);
    case Role::Silent:
        return endpointAt("127.0.0.2", port);
    case Role::RefusedV6:
        return endpointAt("::1", port + 1);
    case Role::SilentV6:
        return endpointAt("::1", port);
    case Role::OtherSilentV6:
        return endpointAt("::1", port + 2);
    }
    return {};
}

struct RaceCase {
    const char *name;
    std::vector<Role> addresses; // in the resolver's order
    TcpConnection::ConnectResult expected;
    std::chrono::milliseconds within;
};

std::ostream &operator<<(std::ostream &out, const RaceCase &c) { return out << c.name; }

class ConnectionRace : public ::testing::TestWithParam<RaceCase> {};

// With the download's attempt time-out (1.2 s): a silent address holds up
// the next one for the attempt delay (250 ms) only, and a silent one beside
// a refused one ends the connect once its attempt time-out has passed, long
// before the connect deadline (10 s).
TEST_P(ConnectionRace, EndsAsSoonAsTheAddressesTell) {
    const RaceCase &c = GetParam();
    inPrivateNetwork([&] {
        ListeningSocket server;
        ASSERT_NE(server.port(), 0);
        ASSERT_TRUE(dropSynsToSilentAddresses(server.port())) << "nft could not drop SYNs";
        std::vector<Endpoint> endpoints;
        for (const Role role : c.addresses)
            endpoints.push_back(endpointFor(role, server.port()));
        WakeEvent stop;
        const int descriptorsBefore = openDescriptors();
        const auto started = Clock::now();
        TcpConnection connection;
        const auto result = connection.connect(endpoints, kConnectAttemptTimeout, started + kRaceDeadline, stop);
        const auto took = since(started);
        std::cout << "[ timing ] " << c.name << ": " << took.count() << " ms\n";
        EXPECT_EQ(result, c.expected);
        EXPECT_LT(took.count(), c.within.count());
        if (result == TcpConnection::ConnectResult::Connected) {
            EXPECT_NE(connection.socket(), net::kNoSocket);
            EXPECT_EQ(openDescriptors(), descriptorsBefore + 1) << "the attempts that lost are still open";
        }
    });
}

using Result = TcpConnection::ConnectResult;
INSTANTIATE_TEST_SUITE_P(
    Addresses, ConnectionRace,
    ::testing::Values(
        RaceCase{"SilentThenGood", {Role::Silent, Role::Good}, Result::Connected, 900ms},
        RaceCase{"SilentV6ThenGoodV4", {Role::SilentV6, Role::Good}, Result::Connected, 900ms},
        RaceCase{
            "SilentThenRefusedThenGood", {Role::Silent, Role::Refused, Role::Good}, Result::Connected, 900ms},
        RaceCase{"TwoSilentV6BeforeGoodV4",
                 {Role::SilentV6, Role::OtherSilentV6, Role::Good},
                 Result::Connected,
                 900ms},
        RaceCase{"EveryAddressRefused", {Role::RefusedV6, Role::Refused}, Result::Failed, 1000ms},
        RaceCase{"SilentThenRefused", {Role::Silent, Role::Refused}, Result::Failed, 3000ms},
        RaceCase{"RefusedThenSilent", {Role::Refused, Role::Silent}, Result::Failed, 3000ms}),
    caseName<RaceCase>);

TEST(ConnectionRaceStop, AStopEndsAPendingRaceAtOnce) {
    inPrivateNetwork([] {
        ASSERT_TRUE(dropSynsToSilentAddresses(80)) << "nft could not drop SYNs";
        const std::vector<Endpoint> endpoints = {endpointAt("127.0.0.2", 80), endpointAt("::1", 80)};
        WakeEvent stop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms); // both attempts are pending by now
            stop.signal();
        });
        const auto started = Clock::now();
        TcpConnection connection;
        const auto result = connection.connect(endpoints, kConnectAttemptTimeout, started + kRaceDeadline, stop);
        const auto took = since(started);
        stopper.join();
        std::cout << "[ timing ] stopped after " << took.count() << " ms (stop at 300 ms)\n";
        EXPECT_EQ(result, Result::Stopped);
        EXPECT_LT(took.count(), 800);
        EXPECT_EQ(connection.socket(), net::kNoSocket);
    });
}

// The whole own client, by name: "dual.test" is ::1 and 127.0.0.1, as a
// station with a broken IPv6 route looks to a listener's resolver (which
// puts ::1 first).
class RecordingListener : public Download::Listener {
public:
    bool onResponse(const ResponseHeaders &, const std::string &) override {
        std::lock_guard<std::mutex> lock(mutex_);
        respondedAt = Clock::now();
        return true;
    }
    bool onBody(const std::uint8_t *data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        body.append(reinterpret_cast<const char *>(data), size);
        return true;
    }
    void onFinished(TransferOutcome result, bool) override {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome = result;
        finishedAt = Clock::now();
        done_.notify_all();
    }
    bool waitDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, kRaceDeadline + 5s, [this] { return outcome.has_value(); });
    }

    std::optional<TransferOutcome> outcome;
    std::optional<Clock::time_point> respondedAt;
    Clock::time_point finishedAt;
    std::string body;

private:
    std::mutex mutex_;
    std::condition_variable done_;
};

struct ByNameCase {
    const char *name;
    bool serverListens; // on 127.0.0.1; ::1 is always silent
    TransferOutcome expected;
    std::chrono::milliseconds within; // until the response, or the end without one
};

std::ostream &operator<<(std::ostream &out, const ByNameCase &c) { return out << c.name; }

class ConnectionRaceByName : public ::testing::TestWithParam<ByNameCase> {};

TEST_P(ConnectionRaceByName, OwnClientConnectsOrFailsWithoutWaitingOutTheSilentAddress) {
    const ByNameCase &c = GetParam();
    inPrivateNetwork([&] {
        const auto hosts = test::useHostsFile("127.0.0.1 localhost\n::1 dual.test\n127.0.0.1 dual.test\n");
        ASSERT_FALSE(hosts.has_value()) << *hosts;
        std::optional<LoopbackServer> server;
        int port = LoopbackServer::closedPort();
        if (c.serverListens) {
            server.emplace([](Connection &connection) {
                connection.readRequest();
                connection.send("HTTP/1.0 200 OK\r\n\r\nby name");
            });
            port = server->port();
        }
        ASSERT_TRUE(dropSynsToSilentAddresses(port)) << "nft could not drop SYNs";
        RecordingListener listener;
        const auto started = Clock::now();
        PlainHttpDownload download(
            DownloadRequest{"http://dual.test:" + std::to_string(port) + "/", std::nullopt, kRaceDeadline},
            listener);
        download.start();
        ASSERT_TRUE(listener.waitDone());
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            listener.respondedAt.value_or(listener.finishedAt) - started);
        std::cout << "[ timing ] " << c.name << ": " << took.count() << " ms\n";
        EXPECT_EQ(listener.outcome, c.expected);
        EXPECT_LT(took.count(), c.within.count());
        if (c.serverListens) {
            EXPECT_EQ(listener.body, "by name");
        }
    });
}

INSTANTIATE_TEST_SUITE_P(DualStackName, ConnectionRaceByName,
                         ::testing::Values(ByNameCase{"SilentV6GoodV4", true, TransferOutcome::Ended, 900ms},
                                           ByNameCase{"SilentV6RefusedV4", false,
                                                      TransferOutcome::ConnectFailed, 3000ms}),
                         caseName<ByNameCase>);

} // namespace
} // namespace lumenaudio
