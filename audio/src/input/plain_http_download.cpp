/*
 * Fetches a stream over plain http on the thread that calls run. transfer loops over hops: fetch
 * looks up the host, connects and sends the GET, readHead collects the response head, and readBody
 * passes the body through BodyFraming and ReadPacing to the listener. An address that needs TLS or
 * carries user info goes to handOver, which runs a libcurl download for the rest. Other threads
 * act on a running transfer through stopRequested_ with stopEvent_, through readDeadline_, and
 * through handedOver_ under handOverMutex_.
 */
#include "input/plain_http_download.h"

#include "input/body_framing.h"
#include "input/curl_module.h"
#include "input/head_reader.h"
#include "input/poll_wait.h"
#include "util/log.h"

namespace lumenaudio {
namespace {

std::string requestFor(const HttpUrl &url) {
    // Icy-MetaData: 1 asks the server to mix metadata blocks into the body. The closing empty line
    // ends the request head.
    return "GET " + url.target + " HTTP/1.1\r\nHost: " + url.hostField() + "\r\nUser-Agent: " + kUserAgent +
           "\r\nAccept: */*\r\nIcy-MetaData: 1\r\nConnection: close\r\n\r\n";
}

std::chrono::steady_clock::time_point after(std::chrono::milliseconds wait) {
    return std::chrono::steady_clock::now() + wait;
}

} // namespace

// pacing_ is built from listener_ and readDeadline_, so both must stay declared before it in the
// class. readDeadline_ reads request_ because the parameter has been moved from by then.
PlainHttpDownload::PlainHttpDownload(DownloadRequest request, Listener &listener)
    : request_(std::move(request)), listener_(listener), readDeadline_(request_.readTimeout),
      pacing_(listener_, readDeadline_) {}

// The stop has to happen here, while the members still exist; they are gone by the time the base
// destructor runs.
PlainHttpDownload::~PlainHttpDownload() { stop(); }

void PlainHttpDownload::requestStop() {
    // The flag must be set before the lock is taken. If handOver gets the lock first, handedOver_
    // is found below and stopped; if this call gets it first, handOver sees the flag and stops the
    // new download itself. With the flag set last, a stop could fall between the two.
    stopRequested_ = true;
    stopEvent_.signal();
    std::lock_guard<std::mutex> lock(handOverMutex_);
    if (handedOver_)
        handedOver_->requestStop();
}

void PlainHttpDownload::armReadTimeout() {
    // Arming before locking closes the same gap as in requestStop: handOver checks armed() under
    // the lock.
    readDeadline_.arm();
    std::lock_guard<std::mutex> lock(handOverMutex_);
    if (handedOver_)
        handedOver_->armReadTimeout();
}

bool PlainHttpDownload::connected() const {
    std::lock_guard<std::mutex> lock(handOverMutex_);
    return handedOver_ ? handedOver_->connected() : connected_.load();
}

void PlainHttpDownload::run() {
    std::optional<TransferOutcome> outcome = transfer();
    if (!outcome)
        return; // handed over: the libcurl download has reported its end
    // Cleared before onFinished, so a listener that asks connected() from there gets false. A
    // requested stop then overrides whatever outcome the transfer reached, such as a read error
    // that came at the same moment.
    connected_ = false;
    if (stopRequested_)
        outcome = TransferOutcome::Stopped;
    logDebug("transfer of %s finished: outcome %d", redactUrl(request_.url).c_str(),
             static_cast<int>(*outcome));
    listener_.onFinished(*outcome, responded_);
}

std::optional<TransferOutcome> PlainHttpDownload::transfer() {
    if (!stopEvent_.valid())
        return TransferOutcome::OutOfMemory;
    readBuffer_.resize(kReadChunkBytes);
    std::string url = request_.url;
    int redirectsLeft = request_.redirectsLeft;
    for (;;) {
        const std::optional<HttpUrl> parts = parseHttpUrl(url);
        // An unusable address is the caller's mistake only when it is the one requested; after a
        // redirect it counts as a bad answer from the server.
        if (!parts)
            return url == request_.url ? TransferOutcome::BadUrl : TransferOutcome::ProtocolError;
        if (parts->tls || parts->hasUserinfo) {
            handOver(url, redirectsLeft);
            return std::nullopt;
        }
        const HopResult hop = fetch(*parts, url);
        if (!hop.location)
            return hop.outcome;
        // The count is tested before it drops: with 2 left, the first two redirects are followed
        // (2, then 1) and the third finds 0 and fails.
        if (redirectsLeft-- <= 0) {
            logDebug("more than %d redirects from %s", request_.redirectsLeft,
                     redactUrl(request_.url).c_str());
            return TransferOutcome::ProtocolError;
        }
        // A relative location is resolved against the hop that sent it, not against the address
        // first requested.
        url = resolveReference(url, *hop.location);
        if (!isHttpUrl(url)) {
            logDebug("redirect to %s refused: not http or https", redactUrl(url).c_str());
            return TransferOutcome::ProtocolError;
        }
    }
}

void PlainHttpDownload::handOver(const std::string &url, int redirectsLeft) {
    DownloadRequest rest = request_;
    rest.url = url;
    rest.redirectsLeft = redirectsLeft;
    std::unique_ptr<Download> curl = makeCurlDownload(rest, listener_);
    // run stays silent after a hand-over, so this path has to report the end itself; otherwise the
    // listener would never hear of it.
    if (!curl) {
        connected_ = false;
        listener_.onFinished(stopRequested_ ? TransferOutcome::Stopped : TransferOutcome::ConnectFailed,
                             false);
        return;
    }
    Download *next = nullptr;
    {
        std::lock_guard<std::mutex> lock(handOverMutex_);
        handedOver_ = std::move(curl);
        next = handedOver_.get();
        if (stopRequested_)
            next->requestStop();
        if (readDeadline_.armed())
            next->armReadTimeout();
    }
    // Runs outside the lock, since requestStop, armReadTimeout and connected need the mutex during
    // the transfer. The raw pointer stays valid because handedOver_ is not replaced once set.
    next->run();
}

PlainHttpDownload::HopResult PlainHttpDownload::fetch(const HttpUrl &url, const std::string &urlText) {
    // One deadline covers both lookup and connect: with a 10 s timeout, a lookup that takes 4 s
    // leaves 6 s for connecting. Each redirect hop starts a new one, and a zero or negative
    // timeout becomes 1 ms.
    const auto deadline = after(std::max(std::chrono::milliseconds(1), request_.connectTimeout));
    const LookupResult found = lookUpHost(url.host, url.port, deadline, stopEvent_);
    switch (found.status) {
    case LookupResult::Status::Found:
        break;
    case LookupResult::Status::NotFound:
        logDebug("no address for %s", url.host.c_str());
        return {TransferOutcome::ConnectFailed, std::nullopt};
    case LookupResult::Status::TimedOut:
        return {TransferOutcome::TimedOut, std::nullopt};
    case LookupResult::Status::Stopped:
        return {TransferOutcome::Stopped, std::nullopt};
    case LookupResult::Status::OutOfResources:
        return {TransferOutcome::OutOfMemory, std::nullopt};
    }
    TcpConnection connection;
    switch (connection.connect(found.endpoints, kConnectAttemptTimeout, deadline, stopEvent_)) {
    case TcpConnection::ConnectResult::Connected:
        break;
    case TcpConnection::ConnectResult::Failed:
        return {TransferOutcome::ConnectFailed, std::nullopt};
    case TcpConnection::ConnectResult::TimedOut:
        return {TransferOutcome::TimedOut, std::nullopt};
    case TcpConnection::ConnectResult::Stopped:
        return {TransferOutcome::Stopped, std::nullopt};
    }
    readDeadline_.noteData();
    if (!connection.sendAll(requestFor(url), stopEvent_))
        return {stopRequested_ ? TransferOutcome::Stopped : TransferOutcome::ConnectFailed, std::nullopt};
    std::string bodyStart;
    HopResult head = readHead(connection, bodyStart);
    if (head.location || head.outcome != TransferOutcome::Ended)
        return head;
    return {readBody(connection, urlText, bodyStart), std::nullopt};
}

// Ended with no location: a 2xx head, and bodyStart holds what came after it.
PlainHttpDownload::HopResult PlainHttpDownload::readHead(TcpConnection &connection, std::string &bodyStart) {
    HeadReader reader;
    bool anyByte = false;
    for (;;) {
        // A poll that times out ends the transfer only if readDeadline_ has passed. Otherwise the
        // loop asks left() again, so a timeout armed by another thread during the wait is taken
        // into account on the next round.
        switch (waitForEither(connection.socket(), net::kReadable, stopEvent_,
                              after(readDeadline_.left(kMaxPollWait)))) {
        case PollOutcome::Stopped:
            return {TransferOutcome::Stopped, std::nullopt};
        case PollOutcome::TimedOut:
            if (readDeadline_.passed())
                return {TransferOutcome::ReadTimedOut, std::nullopt};
            continue;
        case PollOutcome::Ready:
            break;
        }
        const auto read = connection.readSome(readBuffer_.data(), readBuffer_.size());
        if (read.status == TcpConnection::ReadStatus::WouldBlock)
            continue;
        if (read.status != TcpConnection::ReadStatus::Data) {
            // Nothing at all is a failed connection; a head cut short is a bad answer.
            return {anyByte ? TransferOutcome::ProtocolError : TransferOutcome::ConnectFailed, std::nullopt};
        }
        readDeadline_.noteData();
        anyByte = true;
        switch (reader.feed(reinterpret_cast<const char *>(readBuffer_.data()), read.size)) {
        case HeadReader::Status::More:
            continue;
        case HeadReader::Status::NoStatusLine:
            logDebug("%s answered without a status line", redactUrl(request_.url).c_str());
            return {TransferOutcome::ProtocolError, std::nullopt};
        case HeadReader::Status::LineTooLong:
            logDebug("response line from %s too long", redactUrl(request_.url).c_str());
            return {TransferOutcome::ProtocolError, std::nullopt};
        case HeadReader::Status::TooLarge:
            logDebug("response head from %s too large", redactUrl(request_.url).c_str());
            return {TransferOutcome::ProtocolError, std::nullopt};
        case HeadReader::Status::Complete:
            break;
        }
        // Kept in a member because reader ends with this function, while readBody still needs the
        // head for the listener and the framing.
        head_ = reader.head();
        if (head_.isRedirect())
            return {TransferOutcome::Ended, head_.field("location")};
        if (!head_.isSuccess())
            return {TransferOutcome::HttpError, std::nullopt};
        // The read that completed the head may also have taken the first body bytes off the
        // socket; they would be lost if not passed on.
        bodyStart = reader.takeBodyStart();
        return {TransferOutcome::Ended, std::nullopt};
    }
}

TransferOutcome PlainHttpDownload::readBody(TcpConnection &connection, const std::string &urlText,
                                            const std::string &bodyStart) {
    // Set before onResponse, so that run reports a response to onFinished even when the listener
    // refuses it.
    responded_ = true;
    connected_ = true;
    if (!listener_.onResponse(head_, urlText))
        return TransferOutcome::Stopped;
    BodyFraming framing(head_);
    const BodyFraming::Sink toListener = [this](const std::uint8_t *data, std::size_t size) {
        return pacing_.deliver(data, size);
    };
    // The outcome once the body ends; nullopt while it goes on.
    const auto deliver = [&](const std::uint8_t *data, std::size_t size) -> std::optional<TransferOutcome> {
        switch (framing.feed(data, size, toListener)) {
        case BodyFraming::Status::More:
            return std::nullopt;
        case BodyFraming::Status::Complete:
            return TransferOutcome::Ended;
        // Broken framing ends the body like a normal close; what was delivered before it stays
        // delivered.
        case BodyFraming::Status::Malformed:
            logDebug("malformed chunk in the body from %s", redactUrl(urlText).c_str());
            return TransferOutcome::Ended;
        case BodyFraming::Status::Refused:
            break;
        }
        return TransferOutcome::Stopped;
    };
    // These bytes precede anything still in the socket, so they go first. They may already
    // complete the body, and then no further read is made.
    if (auto end = deliver(reinterpret_cast<const std::uint8_t *>(bodyStart.data()), bodyStart.size()))
        return *end;
    for (;;) {
        if (const std::optional<TransferOutcome> end = pacing_.reasonToEnd(stopRequested_))
            return *end;
        const ReadPacing::Wait wait = pacing_.nextWait(kMaxPollWait);
        if (wait.kind == ReadPacing::Wait::Kind::Pause) {
            // A pause watches only for a stop. Polling the socket too would cut the pause short as
            // soon as data is waiting. Afterwards the code goes straight to reading, without a
            // poll.
            if (waitForStop(stopEvent_, wait.duration))
                return TransferOutcome::Stopped;
        } else {
            const auto woke =
                waitForEither(connection.socket(), net::kReadable, stopEvent_, after(wait.duration));
            if (woke == PollOutcome::Stopped)
                return TransferOutcome::Stopped;
            if (woke == PollOutcome::TimedOut)
                continue;
        }
        // Everything the socket holds now.
        for (;;) {
            // Reading goes on until the socket is empty: 80,000 bytes gathered during a pause take
            // at least two reads, at most 65,536 bytes and then the rest.
            const auto read = connection.readSome(readBuffer_.data(), readBuffer_.size());
            if (read.status == TcpConnection::ReadStatus::WouldBlock)
                break;
            if (read.status != TcpConnection::ReadStatus::Data)
                return TransferOutcome::Ended; // closed or reset once the body flowed
            readDeadline_.noteData();
            if (auto end = deliver(readBuffer_.data(), read.size))
                return *end;
            // While data keeps coming, this loop does not return to the waits that watch
            // stopEvent_, so the flag is checked after each chunk.
            if (stopRequested_)
                return TransferOutcome::Stopped;
        }
    }
}

} // namespace lumenaudio
