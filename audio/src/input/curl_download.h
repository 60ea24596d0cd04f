// A download through libcurl's multi interface: https, proxies, and what a
// plain http download hands over when a redirect leads to https. The
// content of the engine's libcurl module (curl_module.h).
#pragma once

#include "input/download.h"
#include "input/read_deadline.h"
#include "input/read_pacing.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace lumenaudio {

class CurlDownload final : public Download {
public:
    CurlDownload(DownloadRequest request, Listener &listener);
    ~CurlDownload() override;

    CurlDownload(const CurlDownload &) = delete;
    CurlDownload &operator=(const CurlDownload &) = delete;

    void run() override;
    void requestStop() override;
    void armReadTimeout() override { readDeadline_.arm(); }
    bool connected() const override { return connected_.load(); }

private:
    void transfer(CURL *easy);
    TransferOutcome outcomeOf(int curlCode) const;
    void logFailure(int curlCode) const;
    std::chrono::milliseconds longestPollWait() const;
    bool attemptUnanswered(CURL *easy, std::chrono::steady_clock::time_point now) const;
    bool startFreshAttempt(CURL *easy, std::chrono::steady_clock::time_point now);
    void waitUnlessStopped(std::chrono::milliseconds duration);

    static std::size_t headerCallback(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t writeCallback(char *data, std::size_t size, std::size_t count, void *self);
    static int progressCallback(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    DownloadRequest request_;
    Listener &listener_;
    CURLM *multi_ = nullptr;
    CURL *easy_ = nullptr; // download thread only
    ResponseHeaders head_;
    bool responded_ = false;               // download thread only
    bool headTooLarge_ = false;            // download thread only
    bool errorStatus_ = false;             // download thread only
    bool listenerEnded_ = false;           // download thread only
    bool headerSeen_ = false;              // download thread only: any response line arrived
    char errorText_[CURL_ERROR_SIZE] = {}; // download thread only: libcurl's reason for a failure
    std::chrono::steady_clock::time_point connectDeadline_{}; // download thread only
    std::chrono::steady_clock::time_point attemptStarted_{};  // download thread only
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> connected_{false};
    ReadDeadline readDeadline_;
    ReadPacing pacing_;                      // download thread only
    std::optional<TransferOutcome> endedBy_; // download thread only: why the read loop or a callback ended it
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
};

} // namespace lumenaudio
