// The download's connect, waits and stop on the machine's own loopback,
// with no network namespace, so that they run on every system the engine is
// built for (Winsock's select() included): a refused port fails the connect
// at once, a connection carries a request and its answer, a wait ends at
// its deadline, and a stop from another thread ends a wait on a silent
// socket at once. And RFC 8305's order of the addresses.
#include "input/connection_racer.h"
#include "input/name_lookup.h"
#include "input/poll_wait.h"
#include "input/tcp_connection.h"
#include "endpoints.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Connection;
using test::endpointAt;
using test::LoopbackServer;
using test::textOf;

constexpr auto kConnectDeadline = 10s;
constexpr auto kAttemptTimeout = 1200ms;
// Far below the attempt time-out and the deadline: "at once".
constexpr auto kPrompt = 800ms;

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TcpConnection::ConnectResult connectTo(TcpConnection &connection, int port, const WakeEvent &stop) {
    return connection.connect({endpointAt("127.0.0.1", port)}, kAttemptTimeout,
                              Clock::now() + kConnectDeadline, stop);
}

// What the socket says within the deadline, read until it closes.
std::string readToEnd(TcpConnection &connection, const WakeEvent &stop) {
    std::string got;
    std::uint8_t buffer[256];
    const auto deadline = Clock::now() + kConnectDeadline;
    while (waitForEither(connection.socket(), net::kReadable, stop, deadline) == PollOutcome::Ready) {
        const auto read = connection.readSome(buffer, sizeof buffer);
        if (read.status == TcpConnection::ReadStatus::WouldBlock)
            continue;
        if (read.status != TcpConnection::ReadStatus::Data)
            break;
        got.append(reinterpret_cast<const char *>(buffer), read.size);
    }
    return got;
}

LoopbackServer silentServer() {
    return LoopbackServer([](Connection &c) {
        c.readRequest();
        c.stall();
    });
}

TEST(SocketPlatform, ARefusedPortFailsTheConnectAtOnce) {
    WakeEvent stop;
    ASSERT_TRUE(stop.valid());
    TcpConnection connection;
    const auto started = Clock::now();
    EXPECT_EQ(connectTo(connection, LoopbackServer::closedPort(), stop),
              TcpConnection::ConnectResult::Failed);
    const auto took = since(started);
    std::cout << "[ timing ] refused after " << took.count() << " ms\n";
    EXPECT_LT(took.count(), std::chrono::milliseconds(kPrompt).count());
    EXPECT_EQ(connection.socket(), net::kNoSocket);
}

TEST(SocketPlatform, AConnectionCarriesTheRequestAndTheAnswer) {
    LoopbackServer server([](Connection &c) {
        if (c.readRequest() == "GET / HTTP/1.0\r\n\r\n")
            c.send("answer");
    });
    WakeEvent stop;
    TcpConnection connection;
    ASSERT_EQ(connectTo(connection, server.port(), stop), TcpConnection::ConnectResult::Connected);
    ASSERT_TRUE(connection.sendAll("GET / HTTP/1.0\r\n\r\n", stop));
    EXPECT_EQ(readToEnd(connection, stop), "answer");
}

TEST(SocketPlatform, AWaitOnASilentSocketEndsAtItsDeadline) {
    LoopbackServer server = silentServer();
    WakeEvent stop;
    TcpConnection connection;
    ASSERT_EQ(connectTo(connection, server.port(), stop), TcpConnection::ConnectResult::Connected);
    const auto started = Clock::now();
    EXPECT_EQ(waitForEither(connection.socket(), net::kReadable, stop, started + 200ms),
              PollOutcome::TimedOut);
    EXPECT_GE(since(started).count(), 200);
    EXPECT_FALSE(waitForStop(stop, 50ms));
}

TEST(SocketPlatform, AStopFromAnotherThreadEndsAWaitOnASilentSocketAtOnce) {
    LoopbackServer server = silentServer();
    WakeEvent stop;
    TcpConnection connection;
    ASSERT_EQ(connectTo(connection, server.port(), stop), TcpConnection::ConnectResult::Connected);
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.signal();
    });
    const auto started = Clock::now();
    const auto woke = waitForEither(connection.socket(), net::kReadable, stop, started + kConnectDeadline);
    const auto took = since(started);
    stopper.join();
    std::cout << "[ timing ] stopped after " << took.count() << " ms (stop at 100 ms)\n";
    EXPECT_EQ(woke, PollOutcome::Stopped);
    EXPECT_LT(took.count(), std::chrono::milliseconds(kPrompt).count());
    // Once signalled, every later wait sees the stop.
    EXPECT_TRUE(waitForStop(stop, kConnectDeadline));
}

TEST(SocketPlatform, LocalhostIsFoundByName) {
    WakeEvent stop;
    const LookupResult found = lookUpHost("localhost", 80, Clock::now() + kConnectDeadline, stop);
    ASSERT_EQ(found.status, LookupResult::Status::Found);
    EXPECT_FALSE(found.endpoints.empty());
}

// RFC 8305's order: the resolver's first family first, then the families
// taking turns, each in the resolver's order.
TEST(ConnectionRaceOrder, InterleavesTheFamiliesStartingWithTheResolversFirst) {
    const std::vector<Endpoint> resolved = {endpointAt("::1", 80), endpointAt("::2", 80),
                                            endpointAt("::3", 80), endpointAt("127.0.0.1", 80),
                                            endpointAt("127.0.0.2", 80)};
    std::vector<std::string> order;
    for (const Endpoint &endpoint : interleaveFamilies(resolved))
        order.push_back(textOf(endpoint));
    EXPECT_EQ(order, (std::vector<std::string>{"::1", "127.0.0.1", "::2", "127.0.0.2", "::3"}));

    std::vector<std::string> v4First;
    for (const Endpoint &endpoint :
         interleaveFamilies({endpointAt("127.0.0.1", 80), endpointAt("::1", 80), endpointAt("::2", 80)}))
        v4First.push_back(textOf(endpoint));
    EXPECT_EQ(v4First, (std::vector<std::string>{"127.0.0.1", "::1", "::2"}));
}

} // namespace
} // namespace lumenaudio
