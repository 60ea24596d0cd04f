// https and proxied downloads go through libcurl, which lives in a module of
// its own (lumenaudio-curl.so) with the TLS libraries it pulls in, loaded on
// the first download that needs it and never unloaded.
#pragma once

#include "input/download.h"

#include <memory>
#include <string>
#include <vector>

namespace lumenaudio {

// Where the module is looked for (module_loader.h), LUMENAUDIO_CURL_MODULE
// naming the only place when it is set.
std::vector<std::string> curlModuleCandidates();

// A new libcurl download from the module; nullptr, with the reason logged,
// when the module did not load.
std::unique_ptr<Download> makeCurlDownload(const DownloadRequest &request, Download::Listener &listener);

} // namespace lumenaudio
