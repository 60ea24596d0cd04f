#include "input/curl_module.h"
#include "input/download.h"
#include "input/plain_http_download.h"
#include "util/http_url.h"

namespace lumenaudio {
namespace {

// A download that cannot be made: it ends at once with its outcome.
class FailedDownload final : public Download {
public:
    FailedDownload(TransferOutcome outcome, Listener &listener) : outcome_(outcome), listener_(listener) {}
    ~FailedDownload() override { stop(); }

    void run() override { listener_.onFinished(outcome_, false); }
    void requestStop() override {}
    void armReadTimeout() override {}
    bool connected() const override { return false; }

private:
    const TransferOutcome outcome_;
    Listener &listener_;
};

// libcurl's: https, a proxy, or a user name and password in the URL.
bool needsLibcurl(const DownloadRequest &request) {
    if (request.proxy)
        return true;
    const std::optional<HttpUrl> url = parseHttpUrl(request.url);
    return url && (url->tls || url->hasUserinfo);
}

} // namespace

std::unique_ptr<Download> makeDownload(DownloadRequest request, Download::Listener &listener) {
    if (!needsLibcurl(request))
        return std::make_unique<PlainHttpDownload>(std::move(request), listener);
    if (std::unique_ptr<Download> curl = makeCurlDownload(request, listener))
        return curl;
    return std::make_unique<FailedDownload>(TransferOutcome::ConnectFailed, listener);
}

} // namespace lumenaudio
