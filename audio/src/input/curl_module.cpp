/*
 * Makes downloads through a creation function looked up in a separately loaded module.
 * makeCurlDownload() fetches that function, calls it and takes ownership of the result; a null at
 * either step is logged and handed to the caller.
 */
#include "input/curl_module.h"

#include "input/curl_module_abi.h"
#include "util/log.h"
#include "util/module_loader.h"

namespace lumenaudio {
namespace {

LumenaudioCurlCreate *curlModuleEntry(std::string &failure) {
    // Loaded once, even if several threads arrive together. A failure is kept too, so later calls
    // repeat its reason without trying again.
    static const LoadedModule module = loadFirstModule(curlModuleCandidates(), kCurlModuleCreateSymbol);
    failure = module.failure;
    return reinterpret_cast<LumenaudioCurlCreate *>(module.entry);
}

} // namespace

std::vector<std::string> curlModuleCandidates() {
    return moduleCandidates("LUMENAUDIO_CURL_MODULE", kCurlModuleFile);
}

std::unique_ptr<Download> makeCurlDownload(const DownloadRequest &request, Download::Listener &listener) {
    std::string failure;
    LumenaudioCurlCreate *create = curlModuleEntry(failure);
    if (create == nullptr) {
        logDebug("no libcurl module for %s: %s", redactUrl(request.url).c_str(), failure.c_str());
        return nullptr;
    }
    std::unique_ptr<Download> download(create(kCurlModuleInterface, &request, &listener));
    if (!download)
        logDebug("the libcurl module made no download (another build's module, or no memory)");
    return download;
}

} // namespace lumenaudio
