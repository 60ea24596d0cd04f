// What the engine and its libcurl module (lumenaudio-curl.so) agree on: the
// file name, the one C function the module exports, and the version of the
// C++ types that cross between them (download.h, response_headers.h).
#pragma once

#include "input/download.h"

namespace lumenaudio {

constexpr const char *kCurlModuleFile = "lumenaudio-curl.so";
constexpr const char *kCurlModuleCreateSymbol = "lumenaudio_curl_create";
// Raise it whenever a type in download.h or response_headers.h changes: a
// module built against other types then refuses to make a download.
constexpr int kCurlModuleInterface = 2;

} // namespace lumenaudio

extern "C" {
// A new libcurl download, owned by the caller; nullptr when interfaceVersion
// is not the module's kCurlModuleInterface or memory ran out.
using LumenaudioCurlCreate = lumenaudio::Download *(int interfaceVersion,
                                                    const lumenaudio::DownloadRequest *request,
                                                    lumenaudio::Download::Listener *listener);
}
