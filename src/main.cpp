#include "mainwindow.h"
#include "platform/glintegration.h"
#include "platform/largeallocations.h"
#include "platform/singleinstancelock.h"
#include "skytuner.h"

#include <QApplication>
#include <QTimer>

namespace {
// One player per machine.
const char kInstanceLockName[] = "Global\\{B5D47D64-F5F9-46e3-AFB8-EC34D0F863F1}";
constexpr char kApplicationName[] = "Lumenharbor";
constexpr char kDesktopEntryName[] = "lumenharbor";
constexpr int kUpdateIntervalMs = 40;
constexpr unsigned long kWorkerExitWaitMs = 5000;
} // namespace

int main(int argc, char *argv[]) {
    SingleInstanceLock instanceLock(QString::fromLatin1(kInstanceLockName));
    if (instanceLock.alreadyExists())
        return 0;
    keepLargeAllocationsMapped();

    WithoutGlIntegration withoutGl;

    int result = 0;
    {
        QApplication app(argc, argv);
        withoutGl.applicationBuilt();
        // The name the desktop shows for the player (the tray item's title,
        // notifications), as its desktop entry lumenharbor.desktop says it.
        QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
        QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryName));
        QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
        MainWindow window;
        QGuiApplication::setQuitOnLastWindowClosed(false);
        window.initAudioEngine();
        window.updateTimer->start(kUpdateIntervalMs);
        result = app.exec();
        // No engine thread may outlive the objects it reports to.
        finishOpeningWorker(kWorkerExitWaitMs);
    }
    instanceLock.close();
    return result;
}
