// The download stage: one HTTP(S) transfer on a thread of its own, handing
// the response head and the body to a listener.
//
// Every download sends "Icy-MetaData: 1", accepts Shoutcast's "ICY 200 OK",
// follows at most kMaxRedirects redirects (http and https only), bounds the
// response head (ResponseHeaders), and once armed ends a connection that
// delivers no byte for the read time-out, or whose bytes its listener finds
// too few to play (Listener::stalled). A connection attempt whose SYN
// gets no answer within kConnectAttemptTimeout gives way to a fresh one
// until the connect time-out has passed: an attempt started during a network
// outage would otherwise sit in TCP's SYN back-off (retries after 1, 3, 7,
// 15 s ...) long after the network is back. stop() ends it at once, even
// while the server is silent.
//
// Plain http without a proxy goes through the engine's own client
// (PlainHttpDownload); https and proxies through libcurl, in a module that is
// loaded on first use (curl_module.h), so a process that plays a plain
// station never maps libcurl and its TLS libraries.
#pragma once

#include "input/response_headers.h"
#include "util/joining_thread.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lumenaudio {

// A connection that delivers no byte for this long is taken as dead.
constexpr std::chrono::milliseconds kDefaultReadTimeout{5000};
constexpr int kMaxRedirects = 5;
constexpr const char *kUserAgent = "Lumenharbor/1.0";
// How long one connection attempt may wait for the server's answer to its
// SYN. Longer than the kernel's first SYN retry (1 s), so a slow answer still
// gets that retry; short enough that a restored network is noticed within
// about a second.
constexpr std::chrono::milliseconds kConnectAttemptTimeout{1200};
// Longest single wait for socket activity; the read time-out is checked at
// its exact due time in between.
constexpr std::chrono::milliseconds kMaxPollWait{1000};

struct DownloadRequest {
    std::string url;
    std::optional<std::string> proxy; // none: direct, also ignoring proxy variables
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds readTimeout = kDefaultReadTimeout;
    int redirectsLeft = kMaxRedirects;
};

enum class TransferOutcome {
    Ended,         // the server closed the connection normally
    Stopped,       // stop() or the listener ended it
    ConnectFailed, // name lookup, refused, unreachable, TLS, reset
    TimedOut,      // no connection within the connect time-out
    HttpError,     // an error status
    ProtocolError, // malformed or oversized head, redirect loop, bad redirect target
    ReadTimedOut,  // connected, but no byte for the read time-out
    Stalled,       // the listener found the bytes too slow to play (Listener::stalled)
    BadUrl,
    OutOfMemory,
};

class Download {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The final response head, status 2xx. Return false to refuse the body.
        virtual bool onResponse(const ResponseHeaders &head, const std::string &effectiveUrl) = 0;
        // Body bytes. May block; return false to end the transfer.
        virtual bool onBody(const std::uint8_t *data, std::size_t size) = 0;
        // The transfer is over; called once, last, on the download thread.
        virtual void onFinished(TransferOutcome outcome, bool responded) = 0;
        // How long the download may leave arriving bytes in the socket before
        // it reads again: a consumer with plenty buffered lets it wake a few
        // times a second instead of for every packet.
        virtual std::chrono::milliseconds readPause() { return std::chrono::milliseconds(0); }
        // Asked between reads of the body, at least every kMaxPollWait while
        // the connection is open: true ends the transfer as Stalled, as if
        // the server had closed it. A server that trickles a byte now and
        // then never lets the read time-out pass; only the consumer can tell
        // that what comes is too little to play.
        virtual bool stalled() { return false; }
    };

    virtual ~Download() = default;

    // The transfer on a thread of its own ("lh-download").
    void start() {
        thread_ = JoiningThread("lh-download", [this] { run(); });
    }
    // requestStop() and wait for the thread.
    void stop() {
        requestStop();
        thread_.join();
    }

    // The whole transfer on the calling thread; ends with onFinished.
    virtual void run() = 0;
    // Asks the transfer to end; returns at once. Safe from any thread.
    virtual void requestStop() = 0;
    // From now on a connection that delivers nothing for the read time-out ends.
    virtual void armReadTimeout() = 0;
    virtual bool connected() const = 0;

protected:
    // Every download's destructor calls stop() first: the thread runs its run().
    JoiningThread thread_;
};

// The download for request.url: the engine's own client for plain http
// without a proxy, libcurl's otherwise. Never null: a download that cannot
// be made ends at once with its outcome when it runs.
std::unique_ptr<Download> makeDownload(DownloadRequest request, Download::Listener &listener);

} // namespace lumenaudio
