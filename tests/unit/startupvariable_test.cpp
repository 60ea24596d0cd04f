#include "startupvariable.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

constexpr char kVariable[] = "LUMENHARBOR_TEST_STARTUP_VARIABLE";
constexpr int kChildDeadlineMs = 10000;

// The value a freshly started program sees, or "unset", as the system's
// shell tells it.
#ifdef Q_OS_WIN
// cmd's "set NAME" lists the variables whose names start with NAME, and
// fails when there is none.
QString seenByChild() {
    QProcess child;
    child.start(QStringLiteral("cmd.exe"),
                {QStringLiteral("/c"), QStringLiteral("set"), QString::fromLatin1(kVariable)});
    if (!child.waitForFinished(kChildDeadlineMs))
        return QStringLiteral("(child did not finish)");
    if (child.exitCode() != 0)
        return QStringLiteral("unset");
    return QString::fromLocal8Bit(child.readAllStandardOutput()).section(QLatin1Char('='), 1).trimmed();
}
#else
QString seenByChild() {
    QProcess child;
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf %s \"${%1-unset}\"").arg(QString::fromLatin1(kVariable))});
    if (!child.waitForFinished(kChildDeadlineMs))
        return QStringLiteral("(child did not finish)");
    return QString::fromLocal8Bit(child.readAllStandardOutput());
}
#endif

TEST(StartupVariable, StartedProgramsGetTheEnvironmentThePlayerWasGiven) {
    struct Case {
        const char *given; // nullptr: not in the environment
        const char *whileStarting;
        const char *forChildren;
    };
    const Case cases[] = {
        {nullptr, "none", "unset"},
        {"glx", "glx", "glx"},
    };
    for (const Case &c : cases) {
        if (c.given)
            qputenv(kVariable, c.given);
        else
            qunsetenv(kVariable);
        StartupVariable variable(kVariable, "none");
        EXPECT_EQ(qEnvironmentVariable(kVariable), QString::fromLatin1(c.whileStarting));
        variable.restore();
        EXPECT_EQ(seenByChild(), QString::fromLatin1(c.forChildren));
    }
    // The environment belongs to the whole test process, so the last case must not leave its value
    // to later tests.
    qunsetenv(kVariable);
}

} // namespace
