// The download stage against a scripted server on loopback: what it sends,
// which answers it accepts, and how each failure ends. Every case runs
// through both clients: the engine's own for plain http, and libcurl's
// (the module) that https and proxies use.
#include "input/curl_module.h"
#include "input/plain_http_download.h"
#include "loopback_server.h"
#include "module_presence.h"
#include "private_network.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>
#include <mutex>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using test::Connection;
using test::LoopbackServer;
using test::waitUntil;

constexpr auto kOutcomeDeadline = 10s;

class Recorder : public Download::Listener {
public:
    bool onResponse(const ResponseHeaders &head, const std::string &url) override {
        std::lock_guard<std::mutex> lock(mutex_);
        status = head.status();
        contentType = head.contentType();
        metaint = head.icyMetaint();
        effectiveUrl = url;
        respondedAt = std::chrono::steady_clock::now();
        done_.notify_all();
        return true;
    }
    bool onBody(const std::uint8_t *data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        body.append(reinterpret_cast<const char *>(data), size);
        return true;
    }
    void onFinished(TransferOutcome result, bool hadResponse) override {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome = result;
        responded = hadResponse;
        done_.notify_all();
    }
    bool waitDoneFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return outcome.has_value(); });
    }
    bool waitDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, kOutcomeDeadline, [this] { return outcome.has_value(); });
    }
    // When the response head came; nullopt if the transfer ended without one
    // or nothing came within kOutcomeDeadline.
    std::optional<std::chrono::steady_clock::time_point> waitResponse() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait_for(lock, kOutcomeDeadline, [this] { return respondedAt || outcome; });
        return respondedAt;
    }

    int status = 0;
    std::string contentType;
    std::uint64_t metaint = 0;
    std::string effectiveUrl;
    std::string body;
    std::optional<TransferOutcome> outcome;
    std::optional<std::chrono::steady_clock::time_point> respondedAt;
    bool responded = false;

private:
    std::mutex mutex_;
    std::condition_variable done_;
};

DownloadRequest requestFor(const std::string &url,
                           std::chrono::milliseconds readTimeout = kDefaultReadTimeout) {
    return DownloadRequest{url, std::nullopt, 5000ms, readTimeout};
}

enum class Client { Own, Libcurl };

std::ostream &operator<<(std::ostream &out, Client client) {
    return out << (client == Client::Own ? "Own" : "Libcurl");
}

std::string clientName(const ::testing::TestParamInfo<Client> &info) {
    return info.param == Client::Own ? "Own" : "Libcurl";
}

bool curlModuleHidden() { return std::getenv("LUMENAUDIO_CURL_MODULE") != nullptr; }

bool curlModuleBuilt() { return test::anyFileExists(curlModuleCandidates()); }

class DownloadTest : public ::testing::TestWithParam<Client> {
protected:
    void SetUp() override {
        if (GetParam() == Client::Libcurl && !curlModuleHidden() && !curlModuleBuilt())
            GTEST_SKIP() << "this build has no libcurl module";
    }
    std::unique_ptr<Download> make(DownloadRequest request, Download::Listener &listener) {
        if (GetParam() == Client::Own)
            return std::make_unique<PlainHttpDownload>(std::move(request), listener);
        if (std::unique_ptr<Download> curl = makeCurlDownload(request, listener))
            return curl;
        ADD_FAILURE() << "the libcurl module did not load";
        return std::make_unique<PlainHttpDownload>(std::move(request), listener);
    }
};

TEST_P(DownloadTest, AcceptsShoutcastStatusAndAsksForMetadata) {
    LoopbackServer server([](Connection &c) {
        c.readRequest();
        c.send("ICY 200 OK\r\nicy-metaint:8192\r\ncontent-type:audio/mpeg\r\n\r\nbody bytes");
    });
    Recorder recorder;
    const auto download = make(requestFor(server.url("/256")), recorder);
    download->start();
    ASSERT_TRUE(recorder.waitDone());
    EXPECT_EQ(recorder.outcome, TransferOutcome::Ended);
    EXPECT_EQ(recorder.status, 200);
    EXPECT_EQ(recorder.metaint, 8192u);
    EXPECT_EQ(recorder.body, "body bytes");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("GET /256 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("Icy-MetaData: 1\r\n"), std::string::npos);
    EXPECT_FALSE(download->connected());
}

// A host name goes through the resolver (the own client's lookup thread);
// an address it gives that refuses (::1 when "localhost" has one) gives way
// to the next.
TEST_P(DownloadTest, FindsTheServerByName) {
    LoopbackServer server([](Connection &c) {
        c.readRequest();
        c.send("HTTP/1.0 200 OK\r\n\r\nnamed");
    });
    Recorder recorder;
    const auto download =
        make(requestFor("http://localhost:" + std::to_string(server.port()) + "/"), recorder);
    download->start();
    ASSERT_TRUE(recorder.waitDone());
    EXPECT_EQ(recorder.outcome, TransferOutcome::Ended);
    EXPECT_EQ(recorder.body, "named");
}

TEST_P(DownloadTest, FollowsARedirectAndReportsOnlyTheFinalHead) {
    std::unique_ptr<LoopbackServer> server;
    server = std::make_unique<LoopbackServer>([&server](Connection &c) {
        const std::string request = c.readRequest();
        if (request.rfind("GET /old", 0) == 0)
            c.send("HTTP/1.1 302 Found\r\nLocation: " + server->url("/new") +
                   "\r\nicy-metaint: 5\r\nContent-Length: 0\r\n\r\n");
        else
            c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/aac\r\n\r\nadts");
    });
    Recorder recorder;
    const auto download = make(requestFor(server->url("/old")), recorder);
    download->start();
    ASSERT_TRUE(recorder.waitDone());
    EXPECT_EQ(recorder.outcome, TransferOutcome::Ended);
    EXPECT_EQ(recorder.contentType, "audio/aac");
    EXPECT_EQ(recorder.metaint, 0u) << "the redirect's icy-metaint must not leak into the final response";
    EXPECT_EQ(recorder.effectiveUrl, server->url("/new"));
    EXPECT_EQ(recorder.body, "adts");
}

TEST_P(DownloadTest, FailuresEndWithTheirOutcome) {
    struct Case {
        const char *name;
        LoopbackServer::Handler handler;
        TransferOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"error status",
         [](Connection &c) {
             c.readRequest();
             c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
         },
         TransferOutcome::HttpError},
        {"redirect loop",
         [](Connection &c) {
             c.readRequest();
             c.send("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
         },
         TransferOutcome::ProtocolError},
        {"redirect to another scheme",
         [](Connection &c) {
             c.readRequest();
             c.send("HTTP/1.1 301 Moved\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
         },
         TransferOutcome::ProtocolError},
        {"endless head",
         [](Connection &c) {
             c.readRequest();
             c.send("HTTP/1.0 200 OK\r\n");
             for (int i = 0; i < 100000; ++i)
                 if (!c.send("X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n"))
                     return;
         },
         TransferOutcome::ProtocolError},
        {"not HTTP at all",
         [](Connection &c) {
             c.readRequest();
             c.send("\x01\x02garbage\r\n\r\n");
         },
         TransferOutcome::ProtocolError},
        {"closed without an answer", [](Connection &c) { c.readRequest(); }, TransferOutcome::ConnectFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.handler);
        Recorder recorder;
        const auto download = make(requestFor(server.url("/x")), recorder);
        download->start();
        ASSERT_TRUE(recorder.waitDone());
        EXPECT_EQ(recorder.outcome, c.outcome);
        EXPECT_FALSE(recorder.responded);
    }
}

// The own client hands a redirect to https over to libcurl, with the
// redirects that are left: the https URL (nothing listens there) then fails
// as a connection, not as a redirect refused.
TEST(OwnClient, ARedirectToHttpsGoesOnThroughLibcurl) {
    const std::string https = "https://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/live";
    for (const int redirectsLeft : {1, 0}) {
        SCOPED_TRACE(redirectsLeft);
        LoopbackServer server([&https](Connection &c) {
            c.readRequest();
            c.send("HTTP/1.1 302 Found\r\nLocation: " + https + "\r\nContent-Length: 0\r\n\r\n");
        });
        Recorder recorder;
        DownloadRequest request = requestFor(server.url("/"));
        request.redirectsLeft = redirectsLeft;
        PlainHttpDownload download(request, recorder);
        download.start();
        ASSERT_TRUE(recorder.waitDone());
        EXPECT_EQ(recorder.outcome,
                  redirectsLeft > 0 ? TransferOutcome::ConnectFailed : TransferOutcome::ProtocolError);
        EXPECT_EQ(server.connectionCount(), 1);
    }
}

// Runs only with LUMENAUDIO_CURL_MODULE naming a file that is not there (the
// ctest audio.without_curl_module does that), or in a build without the
// module: https then fails as a connection, at once, and plain http plays on.
TEST(CurlModule, WithoutTheModuleHttpsFailsAndPlainHttpStillWorks) {
    if (!curlModuleHidden() && curlModuleBuilt())
        GTEST_SKIP() << "runs with LUMENAUDIO_CURL_MODULE naming a missing file, or without the module";
    if (curlModuleHidden()) {
        EXPECT_EQ(curlModuleCandidates().size(), 1u) << "only the chosen path is tried";
    }
    {
        Recorder recorder;
        EXPECT_EQ(makeCurlDownload(requestFor("https://127.0.0.1/"), recorder), nullptr);
        const auto download = makeDownload(requestFor("https://127.0.0.1/"), recorder);
        download->start();
        ASSERT_TRUE(recorder.waitDone());
        EXPECT_EQ(recorder.outcome, TransferOutcome::ConnectFailed);
    }
    LoopbackServer server([](Connection &c) {
        c.readRequest();
        c.send("HTTP/1.0 200 OK\r\n\r\nplain");
    });
    Recorder recorder;
    const auto download = makeDownload(requestFor(server.url("/")), recorder);
    download->start();
    ASSERT_TRUE(recorder.waitDone());
    EXPECT_EQ(recorder.outcome, TransferOutcome::Ended);
    EXPECT_EQ(recorder.body, "plain");
}

TEST_P(DownloadTest, RefusedConnection) {
    Recorder recorder;
    const auto download =
        make(requestFor("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/"), recorder);
    download->start();
    ASSERT_TRUE(recorder.waitDone());
    EXPECT_EQ(recorder.outcome, TransferOutcome::ConnectFailed);
}

// A network outage that silently drops SYNs to the server's port, as a
// frozen link does; nft applies it in the test's own network namespace.
class SynDrop {
public:
    explicit SynDrop(int port) {
        applied_ = test::nft("add table inet lumenaudio_outage\n"
                             "add chain inet lumenaudio_outage in { type filter hook input priority 0; }\n"
                             "add rule inet lumenaudio_outage in tcp dport " +
                             std::to_string(port) + " tcp flags & (syn | ack) == syn drop\n") == 0;
    }
    ~SynDrop() { lift(); }
    bool applied() const { return applied_; }
    void lift() {
        if (applied_)
            applied_ = test::nft("delete table inet lumenaudio_outage\n") != 0;
    }

private:
    bool applied_ = false;
};

// Kernels from 6.5 on retry the first SYNs once a second
// (tcp_syn_linear_timeouts); the doubling back-off (retries 1, 3, 7, 15 s
// after the first SYN) is what most listeners' systems do. Set per namespace.
void useDoublingSynBackoff() { std::ofstream("/proc/sys/net/ipv4/tcp_syn_linear_timeouts") << "0\n"; }

// An attempt sent during the outage must not sit in TCP's SYN back-off
// (retries 1, 3, 7 s after the first SYN): once the network is back, a fresh
// attempt reaches the server within about a second. With no network at all
// the connect time-out still ends the transfer on time.
TEST_P(DownloadTest, ConnectAttemptsUnansweredInAnOutageGiveWayToFreshOnes) {
    using Clock = std::chrono::steady_clock;
    // Lifted between the kernel's SYN retries at 3 and 7 s, where the first
    // attempt alone would wait 3.5 s more.
    constexpr auto kOutage = 3500ms;
    constexpr auto kBackWithin = 1500ms;
    constexpr auto kConnectTimeout = 3000ms;
    constexpr auto kTimeOutSlack = 1000ms;
    const auto refused = test::runInPrivateNetwork([&] {
        useDoublingSynBackoff();
        LoopbackServer server([](Connection &c) {
            c.readRequest();
            c.send("HTTP/1.0 200 OK\r\n\r\nback");
        });
        {
            SCOPED_TRACE("outage lifted before the connect time-out");
            SynDrop outage(server.port());
            ASSERT_TRUE(outage.applied()) << "nft could not drop SYNs";
            Recorder recorder;
            const auto download = make(DownloadRequest{server.url("/"), std::nullopt, 10000ms}, recorder);
            download->start();
            std::this_thread::sleep_for(kOutage); // the outage lasts this long
            EXPECT_FALSE(recorder.waitDoneFor(0ms)) << "the transfer ended during the outage";
            outage.lift();
            ASSERT_FALSE(outage.applied());
            const auto lifted = Clock::now();
            const auto responded = recorder.waitResponse();
            ASSERT_TRUE(responded.has_value()) << "no answer after the outage";
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*responded - lifted);
            std::cout << "[ timing ] answer " << late.count() << " ms after the outage ended\n";
            EXPECT_LT(late.count(), kBackWithin.count()) << "ms from the end of the outage to the answer";
            ASSERT_TRUE(recorder.waitDone());
            EXPECT_EQ(recorder.outcome, TransferOutcome::Ended);
        }
        {
            SCOPED_TRACE("outage outlasting the connect time-out");
            SynDrop outage(server.port());
            ASSERT_TRUE(outage.applied()) << "nft could not drop SYNs";
            Recorder recorder;
            const auto started = Clock::now();
            const auto download =
                make(DownloadRequest{server.url("/"), std::nullopt, kConnectTimeout}, recorder);
            download->start();
            ASSERT_TRUE(recorder.waitDone());
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            std::cout << "[ timing ] connect time-out after " << took.count() << " ms\n";
            EXPECT_EQ(recorder.outcome, TransferOutcome::TimedOut);
            EXPECT_GE(took.count(), (kConnectTimeout - 100ms).count());
            EXPECT_LT(took.count(), (kConnectTimeout + kTimeOutSlack).count());
            EXPECT_EQ(server.connectionCount(), 1) << "only the first case's connection reached the server";
        }
    });
    if (refused)
        GTEST_SKIP() << "needs a network namespace of its own (root): " << *refused;
}

TEST_P(DownloadTest, SilentConnectionEndsAfterTheReadTimeoutOnceArmed) {
    LoopbackServer server([](Connection &c) {
        c.readRequest();
        c.send("HTTP/1.0 200 OK\r\n\r\nfirst bytes");
        c.stall();
    });
    Recorder recorder;
    const auto download = make(requestFor(server.url("/"), 300ms), recorder);
    download->armReadTimeout();
    download->start();
    ASSERT_TRUE(recorder.waitDone());
    EXPECT_EQ(recorder.outcome, TransferOutcome::ReadTimedOut);
    EXPECT_TRUE(recorder.responded);
    EXPECT_FALSE(download->connected());
}

TEST_P(DownloadTest, StopEndsAStalledTransferWithoutWaitingForAnyTimeOut) {
    for (const bool afterHead : {false, true}) {
        SCOPED_TRACE(afterHead ? "stalled after the head" : "stalled before the head");
        LoopbackServer server([afterHead](Connection &c) {
            c.readRequest();
            if (afterHead)
                c.send("HTTP/1.0 200 OK\r\n\r\nx");
            c.stall();
        });
        Recorder recorder;
        const auto download = make(requestFor(server.url("/")), recorder);
        download->start();
        ASSERT_TRUE(waitUntil([&] { return server.connectionCount() > 0; }, kOutcomeDeadline))
            << "no connection came";
        std::this_thread::sleep_for(100ms);
        const auto before = std::chrono::steady_clock::now();
        download->stop();
        // Far below the 5 s connect and read time-outs that would otherwise end it.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        EXPECT_EQ(recorder.outcome, TransferOutcome::Stopped);
    }
}

// A listener with plenty buffered once the body flows: from then on it lets
// the download leave arriving bytes in the socket for pause between reads.
// Counts the reads.
class PacedRecorder : public Recorder {
public:
    explicit PacedRecorder(std::chrono::milliseconds pause) : pause_(pause) {}
    bool onBody(const std::uint8_t *data, std::size_t size) override {
        ++reads;
        return Recorder::onBody(data, size);
    }
    std::chrono::milliseconds readPause() override { return reads > 0 ? pause_ : 0ms; }

    std::atomic<int> reads{0};

private:
    const std::chrono::milliseconds pause_;
};

// A station that sends a piece of `pieceBytes` every `pieceEvery`, as its
// packets come, for `sending`; and the pause the listener asks for.
struct PacedCase {
    const char *name;
    std::size_t pieceBytes;
    std::chrono::milliseconds pieceEvery;
    std::chrono::milliseconds sending;
    std::chrono::milliseconds pause;
};

void trickle(Connection &c, const PacedCase &station) {
    c.readRequest();
    c.send("HTTP/1.0 200 OK\r\n\r\n");
    for (auto sent = 0ms; sent < station.sending; sent += station.pieceEvery) {
        if (!c.send(std::string(station.pieceBytes, 'a')) || !c.pause(station.pieceEvery))
            return;
    }
}

void trickleSmallPieces(Connection &c) { trickle(c, PacedCase{"small pieces", 100, 20ms, 2s, 250ms}); }

TEST_P(DownloadTest, PacedReadsTakeWhatArrivedInBatches) {
    const PacedCase cases[] = {
        {"small pieces, short pause", 100, 20ms, 2s, 250ms},
        // The engine's own pause, with a station at the highest bitrate it
        // sizes its buffer for (640 kbit/s): each read must take the whole
        // second that waited in the socket, or the download falls behind.
        {"640 kbit/s, 1 s pause", 4000, 50ms, 3s, 1000ms},
    };
    for (const PacedCase &station : cases) {
        SCOPED_TRACE(station.name);
        // When the server sent its last piece: a loaded machine (Wine on two
        // busy cores) makes the server's own pacing late, which is not the
        // client's to make up.
        std::atomic<std::chrono::steady_clock::time_point> lastPieceSent{};
        LoopbackServer server([&station, &lastPieceSent](Connection &c) {
            trickle(c, station);
            lastPieceSent = std::chrono::steady_clock::now();
        });
        PacedRecorder recorder(station.pause);
        const auto download = make(requestFor(server.url("/")), recorder);
        download->start();
        ASSERT_TRUE(recorder.waitDone());
        const auto took = std::chrono::steady_clock::now() - lastPieceSent.load();
        EXPECT_EQ(recorder.outcome, TransferOutcome::Ended);
        const int pieces = static_cast<int>(station.sending / station.pieceEvery);
        EXPECT_EQ(recorder.body.size(), station.pieceBytes * static_cast<std::size_t>(pieces));
        // Kept up: done within a pause or two of the server's last piece.
        EXPECT_LT(took, 2 * station.pause + 500ms);
        // A read or two per pause, not one per piece.
        std::cout << "[ reads ] " << recorder.reads << " reads for " << pieces << " pieces\n";
        EXPECT_LT(recorder.reads, pieces / 3);
    }
}

TEST_P(DownloadTest, PacedDownloadStillNoticesASilentServerWithinTheReadTimeOut) {
    constexpr auto kPause = 250ms;
    constexpr auto kReadTimeout = 1000ms;
    LoopbackServer server([](Connection &c) {
        c.readRequest();
        c.send("HTTP/1.0 200 OK\r\n\r\nfirst bytes");
        c.stall();
    });
    PacedRecorder recorder(kPause);
    const auto download = make(requestFor(server.url("/"), kReadTimeout), recorder);
    download->armReadTimeout();
    const auto started = std::chrono::steady_clock::now();
    download->start();
    ASSERT_TRUE(recorder.waitDone());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(recorder.outcome, TransferOutcome::ReadTimedOut);
    EXPECT_GE(took, kReadTimeout);
    // The silence is judged at the end of the pause it falls in at the latest.
    EXPECT_LT(took, kReadTimeout + kPause + 500ms);
}

TEST_P(DownloadTest, StopDuringAPacedPauseIsPrompt) {
    constexpr auto kPause = 5s;
    LoopbackServer server(trickleSmallPieces);
    PacedRecorder recorder(kPause);
    const auto download = make(requestFor(server.url("/")), recorder);
    download->start();
    ASSERT_TRUE(waitUntil([&] { return recorder.reads > 0; }, kOutcomeDeadline)) << "no body came";
    std::this_thread::sleep_for(50ms); // well inside the pause that follows the first read
    const auto before = std::chrono::steady_clock::now();
    download->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(recorder.outcome, TransferOutcome::Stopped);
}

INSTANTIATE_TEST_SUITE_P(Clients, DownloadTest, ::testing::Values(Client::Own, Client::Libcurl), clientName);

} // namespace
} // namespace lumenaudio
