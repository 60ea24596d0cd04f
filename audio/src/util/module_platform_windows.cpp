// Loading modules on Windows: LoadLibraryW and GetProcAddress, the
// program's folder from GetModuleFileNameW; paths go between UTF-8 and
// UTF-16 at this boundary only.
#include "util/module_platform.h"

#include <windows.h>

#include <vector>

namespace lumenaudio::modules {
namespace {

// Converts in two passes: the first call only measures, the second fills a string of that size.
// With the length given, no terminating zero is counted or written.
std::string utf8Of(const wchar_t *text, int length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string converted(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), bytes, nullptr, nullptr);
    return converted;
}

// The same two passes the other way. Empty text measures as 0 and gives an empty string.
std::wstring wideOf(const std::string &text) {
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (units <= 0)
        return {};
    std::wstring converted(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, converted.data(), units);
    return converted;
}

} // namespace

std::string programDirectory() {
    // Long paths can pass MAX_PATH: grow until the name fits.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A name that did not fit is cut and reported with the full buffer size, so only a smaller
        // length means the whole name is there.
        if (length < path.size()) {
            const std::string program = utf8Of(path.data(), static_cast<int>(length));
            // Both separators are ASCII, so the search cannot hit the middle of a multi-byte UTF-8
            // character. "C:\App\player.exe" gives "C:\App".
            const std::size_t separator = program.find_last_of("\\/");
            return separator == std::string::npos ? std::string() : program.substr(0, separator);
        }
        // Ends the loop: from 260 the buffer doubles up to 33280 units, and if that is too small
        // as well, the folder counts as unknown.
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

void *openModule(const std::string &path, std::string &failure) {
    const HMODULE module = LoadLibraryW(wideOf(path).c_str());
    if (module == nullptr)
        failure = path + ": not loaded (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(module);
}

void *findSymbol(void *module, const char *symbol) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), symbol));
}

void closeModule(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }

} // namespace lumenaudio::modules
