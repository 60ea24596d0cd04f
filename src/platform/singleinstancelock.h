#pragma once

#include <QString>

// A machine-wide named lock that tells whether it existed already, held for
// the life of the object. On Windows it is a named kernel mutex. On Linux it is
// a socket bound to a name in the abstract namespace: it has no file that
// another user could plant or redirect, and the kernel drops it with the last
// process that holds it, so a crash or kill -9 leaves nothing stale.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString &name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Another process holds the name.
    bool alreadyExists() const { return alreadyExists_; }
    // Taking the name failed for another reason: the program runs unguarded.
    bool isNull() const { return handle_ == kNoHandle; }
    // Gives the name back (also done by the destructor).
    void close();

private:
#ifdef Q_OS_WIN
    using Handle = void *;
    static constexpr Handle kNoHandle = nullptr;
#else
    using Handle = int;
    static constexpr Handle kNoHandle = -1;
#endif
    Handle handle_ = kNoHandle;
    bool alreadyExists_ = false;
};
