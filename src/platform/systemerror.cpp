/*
 * Reads the calling thread's last error code and turns codes into text, through Win32 or errno and
 * strerror_r. Call lastCode() right after the failure, since later calls may overwrite the code.
 */
#include "systemerror.h"

#ifdef Q_OS_WIN
#include <windows.h>

namespace SystemError {

int lastCode() { return int(GetLastError()); }

QString text(int code) {
    char *buffer = nullptr;
    // The system allocates the text and stores its address in buffer; on failure buffer stays
    // null, which gives an empty string.
    FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        DWORD(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    const QString message = QString::fromLocal8Bit(buffer);
    LocalFree(buffer);
    return message;
}

} // namespace SystemError

#else
#include <cerrno>
#include <cstring>

namespace SystemError {
namespace {
// GNU strerror_r returns the text; XSI strerror_r fills the buffer.
[[maybe_unused]] const char *pick(const char *gnuResult, const char *) { return gnuResult; }
// The return type of strerror_r selects the overload at compile time, leaving the other unused.
[[maybe_unused]] const char *pick(int xsiResult, const char *buffer) { return xsiResult == 0 ? buffer : ""; }
} // namespace

int lastCode() { return errno; }

QString text(int code) {
    char buffer[256] = {};
    return QString::fromLocal8Bit(pick(strerror_r(code, buffer, sizeof buffer), buffer));
}

} // namespace SystemError
#endif
