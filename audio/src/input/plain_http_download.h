// A plain http download through the engine's own client: a name lookup, a
// TCP connection, one GET per hop, the response head through
// ResponseHeaders and the body through BodyFraming. A redirect to https
// hands the rest of the transfer to a libcurl download on the same thread.
#pragma once

#include "input/download.h"
#include "input/read_deadline.h"
#include "input/read_pacing.h"
#include "input/tcp_connection.h"
#include "input/wake_event.h"
#include "util/http_url.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumenaudio {

class PlainHttpDownload final : public Download {
public:
    // Bytes taken from the socket per read: a paced read after a second of a
    // 640 kbit/s station takes it in two.
    static constexpr std::size_t kReadChunkBytes = 64 * 1024;

    PlainHttpDownload(DownloadRequest request, Listener &listener);
    ~PlainHttpDownload() override;

    PlainHttpDownload(const PlainHttpDownload &) = delete;
    PlainHttpDownload &operator=(const PlainHttpDownload &) = delete;

    void run() override;
    void requestStop() override;
    void armReadTimeout() override;
    bool connected() const override;

private:
    // What one request came to: an outcome, or where a redirect leads.
    struct HopResult {
        TransferOutcome outcome = TransferOutcome::Ended;
        std::optional<std::string> location;
    };
    HopResult fetch(const HttpUrl &url, const std::string &urlText);
    HopResult readHead(TcpConnection &connection, std::string &bodyStart);
    TransferOutcome readBody(TcpConnection &connection, const std::string &urlText,
                             const std::string &bodyStart);
    // The outcome; nullopt when the transfer was handed over to libcurl.
    std::optional<TransferOutcome> transfer();
    void handOver(const std::string &url, int redirectsLeft);

    DownloadRequest request_;
    Listener &listener_;
    WakeEvent stopEvent_;
    ReadDeadline readDeadline_;
    ReadPacing pacing_;                    // download thread only
    ResponseHeaders head_;                 // download thread only
    std::vector<std::uint8_t> readBuffer_; // download thread only
    bool responded_ = false;               // download thread only
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex handOverMutex_;
    std::unique_ptr<Download> handedOver_; // the libcurl download after a redirect to https
};

} // namespace lumenaudio
