#include "privatexserver.h"

#include <QStringList>
#include <QTest>

namespace {

constexpr int kXServerStartMs = 20000;
constexpr int kXServerStopMs = 5000;

} // namespace

PrivateXServer::PrivateXServer() {
    // -displayfd: Xvfb takes the first free display and writes its number
    // to that descriptor (its standard output here) once it listens.
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("320x240x24")});
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start();
    if (server_.waitForStarted(kXServerStartMs) &&
        QTest::qWaitFor([this] { return server_.canReadLine(); }, kXServerStartMs))
        display_ = ':' + server_.readLine().trimmed();
}

PrivateXServer::~PrivateXServer() {
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.terminate();
    if (!server_.waitForFinished(kXServerStopMs))
        server_.kill();
}
