/*
 * Runs ListenerPing against small HTTP servers inside the test process and checks that a ping
 * stays cheap and bounded whatever comes back. Each test picks one kind of answer, sends pings to
 * the server's URL and compares the server's counters with the finished signal. Client and server
 * share one thread and its event loop, so the tests must wait with QSignalSpy or QTest and never
 * block, or neither side would move.
 */
#include "listenerping.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Resident memory of this process in MB, from /proc.
double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field is the resident size in pages, counted here as 4096 bytes each: 2560 pages
    // give 10 MB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

// Zeros compressed as gzip: a small body that inflates to inflatedBytes.
QByteArray gzipBomb(qint64 inflatedBytes) {
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(1 << 20, 0);
    QByteArray out;
    std::vector<unsigned char> piece(1 << 16);
    // Zero still enters the loop, so that the last round, or the only one for an empty input, runs
    // with Z_FINISH and writes the trailer. For 1 << 29 bytes that is 512 rounds of 1 MiB, the
    // last of which brings left to 0.
    for (qint64 left = inflatedBytes; left >= 0;) {
        const auto take = static_cast<uInt>(std::min<qint64>(left, static_cast<qint64>(zeros.size())));
        left -= take;
        z.next_in = zeros.data();
        z.avail_in = take;
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = piece.data();
            z.avail_out = static_cast<uInt>(piece.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char *>(piece.data()),
                       static_cast<int>(piece.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&z);
    return out;
}

// A ping server of the test's own on loopback that answers every request
// the way it is told, and counts what it sees.
class HostilePingServer {
public:
    enum class Answer { Small, GzipBomb, Endless, Silent, Redirect };

    explicit HostilePingServer(Answer answer) : answer_(answer) {
        if (answer_ == Answer::GzipBomb)
            bomb_ = gzipBomb(qint64(1) << 29);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
        // No port is given, so the system picks a free one and two servers can run in the same
        // test; url() reads it back.
        server_.listen(QHostAddress::LocalHost);
    }

    QString url(const QString &path = QStringLiteral("/ping/?ID=t&PLATFORM=WIN")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    int requests() const { return requests_; }
    int openConnections() const { return open_; }
    int mostOpenAtOnce() const { return mostOpen_; }
    QByteArray lastRequest() const { return lastRequest_; }
    // Has to be called before the request arrives, because the location is read when the answer is
    // written.
    void redirectTo(const QString &location) { location_ = location; }

private:
    void accept() {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            ++open_;
            mostOpen_ = std::max(mostOpen_, open_);
            // The request head may come in several reads. This buffer gathers them and belongs to
            // the handler below, so each connection has its own.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                // Nothing is counted or answered before the blank line that ends the head, and
                // later bytes on the same connection get no second answer.
                if (!request->contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                ++requests_;
                lastRequest_ = *request;
                answer(socket);
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                // Refills only when less than one piece is unsent, so the endless body does not
                // pile up in this process, whose memory the test measures.
                if (answer_ == Answer::Endless && socket->bytesToWrite() < kEndlessPiece)
                    socket->write(QByteArray(kEndlessPiece, 'x'));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                --open_;
                // The socket is still emitting its signal here, so it may only be deleted later.
                socket->deleteLater();
            });
        }
    }

    void answer(QTcpSocket *socket) {
        switch (answer_) {
        case Answer::Small:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok");
            break;
        case Answer::GzipBomb:
            socket->write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/plain\r\n"
                          "Content-Length: " +
                          QByteArray::number(bomb_.size()) + "\r\n\r\n");
            socket->write(bomb_);
            break;
        case Answer::Endless:
            // Without a Content-Length the body ends only when the connection closes, which this
            // server never does itself.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
            socket->write(QByteArray(kEndlessPiece, 'x'));
            break;
        case Answer::Silent:
            break;
        case Answer::Redirect:
            socket->write("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + location_.toLatin1() +
                          "\r\n\r\n");
            break;
        }
    }

    static constexpr qint64 kEndlessPiece = 256 * 1024;
    const Answer answer_;
    QTcpServer server_;
    QByteArray bomb_;
    QString location_;
    QByteArray lastRequest_;
    int requests_ = 0;
    int open_ = 0;
    int mostOpen_ = 0;
};

constexpr int kTestTimeoutMs = 400;

TEST(ListenerPing, AnAnswerOfAnySizeCostsNoMemoryAndEndsThePing) {
    // Half a gigabyte of zeros in half a megabyte of gzip, and an answer without an end.
    for (const auto answer : {HostilePingServer::Answer::GzipBomb, HostilePingServer::Answer::Endless}) {
        HostilePingServer server(answer);
        // The time-out is longer than the 5000 ms wait below, so the ping has to end because of
        // the answer and not because time ran out.
        ListenerPing ping(nullptr, 10000);
        QSignalSpy finished(&ping, &ListenerPing::finished);
        const double before = residentMegabytes();
        ping.send(server.url());
        ASSERT_TRUE(finished.wait(5000)) << "the ping did not end";
        // Gives data still on its way time to arrive, so that it would show in the memory reading.
        QTest::qWait(200);
        EXPECT_LT(residentMegabytes() - before, 16.0) << "the answer was kept in memory";
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 5000))
            << "the connection stayed open";
        EXPECT_EQ(server.requests(), 1);
    }
}

TEST(ListenerPing, AsksForNoCompressedAnswer) {
    HostilePingServer server(HostilePingServer::Answer::Small);
    ListenerPing ping;
    QSignalSpy finished(&ping, &ListenerPing::finished);
    ping.send(server.url());
    ASSERT_TRUE(finished.wait(5000));
    // Header names ignore case, so the request is lowered once and compared with lower-case text.
    const QByteArray request = server.lastRequest().toLower();
    EXPECT_TRUE(request.startsWith("get /ping/?id=t&platform=win http/1.1\r\n")) << request.constData();
    EXPECT_TRUE(request.contains("\r\naccept-encoding: identity\r\n")) << request.constData();
}

TEST(ListenerPing, ASilentServerTimesOutAndHoldsOnePingAtMost) {
    HostilePingServer server(HostilePingServer::Answer::Silent);
    ListenerPing ping(nullptr, kTestTimeoutMs);
    QSignalSpy finished(&ping, &ListenerPing::finished);

    // One ping that nobody answers ends at its time-out.
    ping.send(server.url());
    ASSERT_TRUE(finished.wait(kTestTimeoutMs * 10)) << "no time-out";
    EXPECT_FALSE(ping.inFlight());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 5000));

    // Pings sent faster than they time out replace each other.
    for (int i = 0; i < 5; ++i) {
        // The pings start about 100 ms apart with a time-out of 400 ms, so each one finds its
        // predecessor still unanswered.
        ping.send(server.url());
        QTest::qWait(kTestTimeoutMs / 4);
    }
    // Five pings here and the one that timed out above make six.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests() == 6; }, 5000)) << server.requests();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() <= 1; }, 5000))
        << server.openConnections() << " connections open";
    // Two and not one, since a new connection can be accepted before the server sees the replaced
    // one close.
    EXPECT_LE(server.mostOpenAtOnce(), 2) << "pings piled up";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ping.inFlight() && server.openConnections() == 0; },
                                kTestTimeoutMs * 10));
}

TEST(ListenerPing, ARedirectIsNotFollowed) {
    HostilePingServer elsewhere(HostilePingServer::Answer::Small);
    HostilePingServer server(HostilePingServer::Answer::Redirect);
    server.redirectTo(elsewhere.url(QStringLiteral("/elsewhere")));
    ListenerPing ping;
    QSignalSpy finished(&ping, &ListenerPing::finished);
    ping.send(server.url());
    ASSERT_TRUE(finished.wait(5000));
    // A followed redirect would need a moment to reach the other server; without this wait its
    // count could be 0 too early.
    QTest::qWait(200);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(elsewhere.requests(), 0) << "the ping followed the redirect";
}

} // namespace
