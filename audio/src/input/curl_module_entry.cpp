// The libcurl module's one entry point. Everything else in the module is
// hidden, so its copies of the engine's helpers never meet the program's.
#include "input/curl_download.h"
#include "input/curl_module_abi.h"

#include <new>

extern "C" __attribute__((visibility("default"))) lumenaudio::Download *
lumenaudio_curl_create(int interfaceVersion, const lumenaudio::DownloadRequest *request,
                       lumenaudio::Download::Listener *listener) {
    if (interfaceVersion != lumenaudio::kCurlModuleInterface || request == nullptr || listener == nullptr)
        return nullptr;
    // Once per process, before the first transfer (thread-safe in Debian's
    // libcurl, which has CURL_VERSION_THREADSAFE).
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return nullptr;
    return new (std::nothrow) lumenaudio::CurlDownload(*request, *listener);
}

// The loader's check that this is the function it expects.
static_assert(std::is_same_v<decltype(lumenaudio_curl_create), LumenaudioCurlCreate>);
