#include "singleinstancelock.h"

#ifdef Q_OS_WIN
#include <windows.h>

SingleInstanceLock::SingleInstanceLock(const QString &name) {
    handle_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    alreadyExists_ = GetLastError() == ERROR_ALREADY_EXISTS;
    // The handle then names the other holder's mutex: this object holds
    // nothing, as on Linux.
    if (alreadyExists_)
        close();
}

void SingleInstanceLock::close() {
    if (handle_ != kNoHandle)
        CloseHandle(handle_);
    handle_ = kNoHandle;
}

#else
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const QString &name) {
    const QByteArray abstractName = name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract names start with a NUL byte; the rest is the name, not a path.
    if (std::size_t(abstractName.size()) + 1 > sizeof(address.sun_path))
        return;
    std::memcpy(address.sun_path + 1, abstractName.constData(), std::size_t(abstractName.size()));
    // Every byte within the length belongs to an abstract name, so trailing padding must stay out:
    // a 5-byte name counts 6 with its leading NUL.
    const auto addressLength =
        socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(abstractName.size()));

    handle_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle_ == kNoHandle)
        return;
    if (::bind(handle_, reinterpret_cast<const sockaddr *>(&address), addressLength) != 0) {
        // errno is read before close(), which may overwrite it.
        alreadyExists_ = errno == EADDRINUSE;
        close();
    }
}

void SingleInstanceLock::close() {
    if (handle_ != kNoHandle)
        ::close(handle_);
    handle_ = kNoHandle;
}
#endif

SingleInstanceLock::~SingleInstanceLock() { close(); }
