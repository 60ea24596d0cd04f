/*
 * Drives one libcurl easy handle through a multi handle on the download thread, from run() through
 * transfer() to a closing onFinished. Each turn of the loop in transfer() lets libcurl work, looks
 * for a result, asks pacing_ whether to end, replaces an unanswered connection attempt, and then
 * waits. During curl_multi_perform the static callbacks pass the head and body to the listener and
 * leave flags behind, from which outcomeOf() later tells apart endings that share a curl code.
 * requestStop() may come from another thread, so it sets an atomic flag and wakes both kinds of
 * wait.
 */
#include "input/curl_download.h"

#include "util/log.h"

#include <algorithm>
#include <memory>

namespace lumenaudio {
namespace {

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};

} // namespace

// Members are initialised in the order of their declaration: request_ is filled before
// readDeadline_ reads its time-out, and readDeadline_ exists before pacing_ is given it.
CurlDownload::CurlDownload(DownloadRequest request, Listener &listener)
    : request_(std::move(request)), listener_(listener), multi_(curl_multi_init()),
      readDeadline_(request_.readTimeout), pacing_(listener_, readDeadline_) {}

// The thread must be joined before the cleanup, because run() uses multi_ until it returns.
CurlDownload::~CurlDownload() {
    stop();
    if (multi_ != nullptr)
        curl_multi_cleanup(multi_);
}

void CurlDownload::requestStop() {
    {
        // Setting the flag under the mutex keeps a waiter from missing it between testing the
        // predicate and falling asleep.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested_ = true;
    }
    stopWake_.notify_all();
    // The thread may be in curl_multi_poll instead of on the condition variable. A wakeup sent
    // while no poll is running makes the next one return at once, so it is not lost.
    if (multi_ != nullptr)
        curl_multi_wakeup(multi_);
}

void CurlDownload::waitUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopWake_.wait_for(lock, duration, [this] { return stopRequested_.load(); });
}

// Until a header arrives, the wait ends just after the attempt falls due: 300 ms into an attempt,
// 900 ms are left and the result is min(1000, 901) = 901 ms.
std::chrono::milliseconds CurlDownload::longestPollWait() const {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kMaxPollWait);
    if (!headerSeen_) {
        // Wake when the connection attempt is due to be judged.
        const auto attemptLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
            attemptStarted_ + kConnectAttemptTimeout - std::chrono::steady_clock::now());
        // A negative rest belongs to an attempt that was judged and kept, such as one connected
        // but still without a header; the full wait applies then, or the loop would spin. The
        // extra millisecond makes up for the cast rounding down, which would wake the loop too
        // early to judge.
        if (attemptLeft.count() >= 0)
            wait = std::min(wait, attemptLeft + std::chrono::milliseconds(1));
    }
    return wait;
}

void CurlDownload::run() {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (multi_ == nullptr || !easy) {
        listener_.onFinished(TransferOutcome::OutOfMemory, false);
        return;
    }
    transfer(easy.get());
}

void CurlDownload::transfer(CURL *easy) {
    // libcurl keeps pointers to these lists and does not copy them, so they must live until the
    // handle has left multi_.
    Slist requestHeaders(curl_slist_append(nullptr, "Icy-MetaData: 1"));
    // libcurl refuses a Shoutcast status line unless told it means 200.
    Slist okAliases(curl_slist_append(nullptr, "ICY 200 OK"));

    // headerCallback needs the handle to ask for the effective URL.
    easy_ = easy;
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request_.redirectsLeft));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders.get());
    curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, okAliases.get());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    // Keeps libcurl from using signals, which are process-wide and unsuitable for a transfer on
    // its own thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    errorText_[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    // An empty proxy string also turns off the proxy environment variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, request_.proxy ? request_.proxy->c_str() : "");
    // A proxy's answer to CONNECT ("200 Connection established") is not the
    // station's: the header callback sees only the station's answers.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // libcurl reads 0 as its own default connect time-out, so a request of 0 or less becomes 1 ms.
    const long connectMs = static_cast<long>(std::max<std::int64_t>(1, request_.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    attemptStarted_ = std::chrono::steady_clock::now();
    connectDeadline_ = attemptStarted_ + std::chrono::milliseconds(connectMs);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlDownload::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlDownload::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlDownload::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress callback only with this option at 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    curl_multi_add_handle(multi_, easy);
    readDeadline_.noteData();
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !stopRequested_) {
        int running = 0;
        // outcomeOf() has no case for this code: it becomes ProtocolError before a response and
        // Ended after one.
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                // The result is copied here because the message does not survive
                // curl_multi_remove_handle.
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) {
            done = true;
            break;
        }
        // This assignment cannot wipe out a ReadTimedOut stored by progressCallback: that
        // callback's return value finishes the transfer, and the loop has then been left above.
        endedBy_ = pacing_.reasonToEnd(stopRequested_);
        if (endedBy_)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (attemptUnanswered(easy, now) && !startFreshAttempt(easy, now)) {
            result = CURLE_FAILED_INIT;
            break;
        }
        const ReadPacing::Wait wait = pacing_.nextWait(longestPollWait());
        // A pause waits on the condition variable because curl_multi_poll would return at the
        // first packet, which is the wake-up the pause is meant to avoid.
        if (wait.kind == ReadPacing::Wait::Kind::Pause)
            waitUnlessStopped(wait.duration);
        else
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.duration.count()), nullptr);
    }
    curl_multi_remove_handle(multi_, easy);
    connected_ = false;

    // A stop outranks endedBy_, which outranks the curl code. A read time-out, for example,
    // arrives as CURLE_ABORTED_BY_CALLBACK, which outcomeOf() maps to Stopped, and endedBy_
    // corrects it to ReadTimedOut.
    TransferOutcome outcome = outcomeOf(result);
    if (stopRequested_)
        outcome = TransferOutcome::Stopped;
    else if (endedBy_)
        outcome = *endedBy_;
    logDebug("transfer of %s finished: curl %d, outcome %d", redactUrl(request_.url).c_str(),
             static_cast<int>(result), static_cast<int>(outcome));
    if (outcome != TransferOutcome::Stopped)
        logFailure(result);
    // The handle outlives this call, so it must not keep a pointer to errorText_.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    listener_.onFinished(outcome, responded_);
}

// When pacing_ ended the loop, the code is still CURLE_OK and nothing is logged here.
void CurlDownload::logFailure(int curlCode) const {
    const auto code = static_cast<CURLcode>(curlCode);
    // A write or progress callback of the download's own ended these; the
    // outcome says why.
    if (code == CURLE_OK || code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK)
        return;
    // The outcome of a refused certificate is the same as of a server that
    // cannot be reached; only this line tells the two apart.
    const char *reason = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code);
    const std::string url = redactUrl(request_.url);
    if (code == CURLE_PEER_FAILED_VERIFICATION)
        logDebug("TLS verification of %s failed, certificate refused: %s", url.c_str(), reason);
    else if (code == CURLE_SSL_CONNECT_ERROR)
        logDebug("TLS handshake with %s failed: %s", url.c_str(), reason);
    else
        logDebug("transfer of %s failed: %s", url.c_str(), reason);
}

// The connect time stays 0 until the TCP connection stands, so a server that accepted but is slow
// with TLS or its head keeps its connection. With a 5000 ms connect time-out, an attempt begun at
// 0 is kept at 1199 ms and given up at 1200 ms; from 5000 ms on, libcurl's own time-out decides.
// headerSeen_ is never reset, so connections made after a redirect are not judged.
bool CurlDownload::attemptUnanswered(CURL *easy, std::chrono::steady_clock::time_point now) const {
    if (headerSeen_ || now - attemptStarted_ < kConnectAttemptTimeout || now >= connectDeadline_)
        return false;
    curl_off_t connectedAfterUs = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectedAfterUs);
    return connectedAfterUs == 0;
}

bool CurlDownload::startFreshAttempt(CURL *easy, std::chrono::steady_clock::time_point now) {
    // Removing the handle closes the half-open socket; adding it again
    // starts over with a new SYN, within what is left of the deadline.
    curl_multi_remove_handle(multi_, easy);
    // With a 5000 ms time-out, an attempt replaced at 1200 ms leaves 3800 ms for the next. A rest
    // below one millisecond is cut to 0, hence the minimum of 1.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(connectDeadline_ - now);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, left.count())));
    attemptStarted_ = now;
    logDebug("no answer from %s within %lld ms: connecting again", redactUrl(request_.url).c_str(),
             static_cast<long long>(kConnectAttemptTimeout.count()));
    return curl_multi_add_handle(multi_, easy) == CURLM_OK;
}

TransferOutcome CurlDownload::outcomeOf(int curlCode) const {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return TransferOutcome::Ended;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        // Once a response was accepted, a broken connection counts as the end of the stream.
        return responded_ ? TransferOutcome::Ended : TransferOutcome::ConnectFailed;
    // Only a connect time-out is set on the handle, so this code means that no connection was made
    // in time.
    case CURLE_OPERATION_TIMEDOUT:
        return TransferOutcome::TimedOut;
    case CURLE_URL_MALFORMAT:
        return TransferOutcome::BadUrl;
    case CURLE_OUT_OF_MEMORY:
        return TransferOutcome::OutOfMemory;
    // libcurl reports this whenever a header or write callback returns fewer bytes than it was
    // given; the flags tell which refusal it was.
    case CURLE_WRITE_ERROR:
        if (headTooLarge_)
            return TransferOutcome::ProtocolError;
        if (errorStatus_)
            return TransferOutcome::HttpError;
        if (listenerEnded_)
            return TransferOutcome::Stopped;
        return TransferOutcome::ProtocolError;
    case CURLE_ABORTED_BY_CALLBACK:
        return TransferOutcome::Stopped;
    default:
        // Too many redirects end up here as ProtocolError, since a redirect answer never sets
        // responded_.
        return responded_ ? TransferOutcome::Ended : TransferOutcome::ProtocolError;
    }
}

// Called for each header line. Returning anything but the line's size makes libcurl end the
// transfer with CURLE_WRITE_ERROR, so each return of 0 for a reason other than a stop sets its
// flag first.
std::size_t CurlDownload::headerCallback(char *data, std::size_t size, std::size_t count, void *opaque) {
    auto *self = static_cast<CurlDownload *>(opaque);
    const std::size_t bytes = size * count;
    if (self->stopRequested_)
        return 0;
    self->readDeadline_.noteData();
    // One answer per transfer: what comes after its head (trailers of a
    // chunked body) starts no second one.
    if (self->responded_)
        return bytes;
    self->headerSeen_ = true;
    switch (self->head_.addLine(data, bytes)) {
    case ResponseHeaders::LineResult::TooLarge:
        self->headTooLarge_ = true;
        return 0;
    case ResponseHeaders::LineResult::More:
        return bytes;
    case ResponseHeaders::LineResult::Complete:
        break;
    }
    const ResponseHeaders &head = self->head_;
    if (head.isInformational() || head.isRedirect())
        return bytes; // libcurl goes on to the next response
    if (!head.isSuccess()) {
        self->errorStatus_ = true;
        return 0;
    }
    char *effective = nullptr;
    curl_easy_getinfo(self->easy_, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string url = effective != nullptr ? effective : self->request_.url;
    // Both are set before the listener is called, so connected() already holds inside onResponse,
    // and a refused body still reports responded to onFinished.
    self->responded_ = true;
    self->connected_ = true;
    if (!self->listener_.onResponse(head, url)) {
        self->listenerEnded_ = true;
        return 0;
    }
    return bytes;
}

std::size_t CurlDownload::writeCallback(char *data, std::size_t size, std::size_t count, void *opaque) {
    auto *self = static_cast<CurlDownload *>(opaque);
    const std::size_t bytes = size * count;
    // A body without an accepted head is refused, and with no flag set it ends as ProtocolError.
    if (self->stopRequested_ || !self->responded_)
        return 0;
    if (!self->pacing_.deliver(reinterpret_cast<const std::uint8_t *>(data), bytes)) {
        self->listenerEnded_ = true;
        return 0;
    }
    return bytes;
}

int CurlDownload::progressCallback(void *opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *self = static_cast<CurlDownload *>(opaque);
    if (self->stopRequested_)
        return 1;
    if (self->readDeadline_.passed()) {
        // The return value alone would read as a stop, so the reason is stored for transfer().
        self->endedBy_ = TransferOutcome::ReadTimedOut;
        return 1;
    }
    return 0;
}

} // namespace lumenaudio
