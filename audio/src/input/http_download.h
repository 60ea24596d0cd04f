// The download thread: one HTTP(S) transfer through libcurl's multi
// interface, so stop() ends it at once even while the server is silent.
//
// Sends "Icy-MetaData: 1", accepts Shoutcast's "ICY 200 OK", follows a
// bounded number of redirects (http and https only), bounds the response
// head, and once armed ends a connection that delivers no byte for
// the read time-out (kDefaultReadTimeout).
//
// A connection attempt whose SYN gets no answer within
// kConnectAttemptTimeout gives way to a fresh one, until the connect
// time-out (the open's overall deadline) has passed: otherwise an attempt
// started during a network outage sits in TCP's SYN back-off (retries after
// 1, 3, 7, 15 s ...) long after the network is back.
#pragma once

#include "util/joining_thread.h"
#include "input/response_headers.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumenaudio {

// A connection that delivers no byte for this long is taken as dead.
constexpr std::chrono::milliseconds kDefaultReadTimeout{5000};

struct DownloadRequest {
    std::string url;
    std::optional<std::string> proxy; // none: direct, also ignoring proxy variables
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds readTimeout = kDefaultReadTimeout;
};

enum class TransferOutcome {
    Ended,         // the server closed the connection normally
    Stopped,       // stop() or the listener ended it
    ConnectFailed, // name lookup, refused, unreachable, TLS, reset
    TimedOut,      // no connection within the connect time-out
    HttpError,     // an error status
    ProtocolError, // malformed or oversized head, redirect loop, bad redirect target
    ReadTimedOut,  // connected, but no byte for the read time-out
    BadUrl,
    OutOfMemory,
};

class HttpDownload {
public:
    static constexpr long kMaxRedirects = 5;
    // Longest single wait for socket activity; the read time-out is checked
    // at its exact due time in between.
    static constexpr std::chrono::milliseconds kMaxPollWait{1000};
    // How long one connection attempt may wait for the server's answer to
    // its SYN. Longer than the kernel's first SYN retry (1 s), so a slow
    // answer still gets that retry; short enough that a restored network
    // is noticed within about a second.
    static constexpr std::chrono::milliseconds kConnectAttemptTimeout{1200};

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
    };

    HttpDownload(DownloadRequest request, Listener &listener);
    ~HttpDownload();

    HttpDownload(const HttpDownload &) = delete;
    HttpDownload &operator=(const HttpDownload &) = delete;

    void start();
    // Asks the transfer to end; returns at once. Safe from any thread.
    void requestStop();
    // requestStop() and wait for the thread.
    void stop();

    // From now on a connection that delivers nothing for the read time-out ends.
    void armReadTimeout();
    bool connected() const { return connected_.load(); }

private:
    void run();
    void transfer(CURL *easy);
    TransferOutcome outcomeOf(int curlCode) const;
    bool readTimedOut() const;
    int pollTimeoutMs() const;
    bool attemptUnanswered(CURL *easy, std::chrono::steady_clock::time_point now) const;
    bool startFreshAttempt(CURL *easy, std::chrono::steady_clock::time_point now);
    void waitUnlessStopped(std::chrono::milliseconds duration);
    void noteData();

    static std::size_t headerCallback(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t writeCallback(char *data, std::size_t size, std::size_t count, void *self);
    static int progressCallback(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    DownloadRequest request_;
    Listener &listener_;
    CURLM *multi_ = nullptr;
    CURL *easy_ = nullptr; // download thread only
    ResponseHeaders head_;
    bool responded_ = false;     // download thread only
    bool headTooLarge_ = false;  // download thread only
    bool errorStatus_ = false;   // download thread only
    bool listenerEnded_ = false; // download thread only
    bool headerSeen_ = false;    // download thread only: any response line arrived
    std::chrono::steady_clock::time_point connectDeadline_{}; // download thread only
    std::chrono::steady_clock::time_point attemptStarted_{};  // download thread only
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> readTimeoutArmed_{false};
    std::atomic<bool> readTimedOut_{false};
    std::atomic<std::int64_t> lastDataNs_{0};
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    JoiningThread thread_;
};

} // namespace lumenaudio
