/*
 * Checks that a lock name has one holder at a time, even within one process, and that close() or
 * destruction frees it.
 */
#include "platform/singleinstancelock.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

namespace {

// The process id keeps test programs running side by side from taking each other's lock, while
// repeated calls here give the same name.
QString testLockName() {
    return QStringLiteral("lumenharbor-test-lock-%1").arg(QCoreApplication::applicationPid());
}

TEST(SingleInstanceLock, TheSecondHolderFindsItTaken) {
    SingleInstanceLock first(testLockName());
    EXPECT_FALSE(first.alreadyExists());
    EXPECT_FALSE(first.isNull());

    SingleInstanceLock second(testLockName());
    EXPECT_TRUE(second.alreadyExists());
    EXPECT_TRUE(second.isNull());

    SingleInstanceLock other(testLockName() + QStringLiteral("-other"));
    EXPECT_FALSE(other.alreadyExists());
}

TEST(SingleInstanceLock, IsFreeAgainOnceClosed) {
    {
        SingleInstanceLock first(testLockName());
        ASSERT_FALSE(first.alreadyExists());
        // The object is still in scope, so only close() can have freed the name for the next lock.
        first.close();
        SingleInstanceLock afterClose(testLockName());
        EXPECT_FALSE(afterClose.alreadyExists());
    }
    SingleInstanceLock afterScope(testLockName());
    EXPECT_FALSE(afterScope.alreadyExists());
}

#ifndef Q_OS_WIN
// Longer than an abstract socket name (107 bytes). Windows documents
// MAX_PATH for a mutex's name, which Wine does not hold to.
TEST(SingleInstanceLock, AnOverlongNameRunsUnguarded) {
    // A lock that could not be made is null without claiming that another holder exists, so the
    // two answers must be read separately.
    SingleInstanceLock lock(QString(200, QLatin1Char('x')));
    EXPECT_FALSE(lock.alreadyExists());
    EXPECT_TRUE(lock.isNull());
}
#endif

} // namespace
