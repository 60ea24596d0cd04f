/*
 * Runs a dbus-daemon as a child process and takes the first line of its standard output as the bus
 * address. A failure at any step leaves the address empty, which isUp() reports as false.
 */
#include "privatebusdaemon.h"

#include <QStringList>
#include <QTest>

namespace {

constexpr int kBusStartMs = 10000;
constexpr int kBusStopMs = 5000;

} // namespace

PrivateBusDaemon::PrivateBusDaemon() {
    if (!folder_.isValid())
        return;
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as the direct child, so the destructor's terminate() reaches it.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:path=") + folder_.filePath(QStringLiteral("bus"))});
    daemon_.start();
    if (daemon_.waitForStarted(kBusStartMs) &&
        QTest::qWaitFor([this] { return daemon_.canReadLine(); }, kBusStartMs))
        address_ = QString::fromLatin1(daemon_.readLine().trimmed());
}

PrivateBusDaemon::~PrivateBusDaemon() {
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(kBusStopMs))
        daemon_.kill();
}
