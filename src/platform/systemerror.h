#pragma once

#include <QString>

// The operating system's error code of the calling thread's last failed call
// (errno, or GetLastError on Windows) and the system's own text for a code.
namespace SystemError {

int lastCode();
// Empty when the system has no text for the code.
QString text(int code);

} // namespace SystemError
