#include "platform/glintegration.h"

#include <QOpenGLContext>
#include <QtGlobal>

namespace {

constexpr char kVariable[] = "QT_XCB_GL_INTEGRATION";

// What a failed OpenGL context prints without the GL integration: Qt's X11
// platform, and Plasma's platform theme falling back to Qt Quick's software
// renderer.
const char *const kNoGlWarnings[] = {
    "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled",
    "Warning: fallback to QtQuick software backend.",
};

// Set before the filter is installed and never changed while it is: Qt may
// call the filter from its own threads (the D-Bus connection's) too.
QtMessageHandler previousHandler = nullptr;

bool isNoGlWarning(QtMsgType type, const QString &message) {
    if (type != QtWarningMsg)
        return false;
    for (const char *warning : kNoGlWarnings) {
        if (message == QLatin1String(warning))
            return true;
    }
    return false;
}

void withoutNoGlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (!isNoGlWarning(type, message))
        previousHandler(type, context, message);
}

} // namespace

WithoutGlIntegration::WithoutGlIntegration()
    : chosenHere_(!qEnvironmentVariableIsSet(kVariable)), noGlIntegration_(kVariable, "none") {
    if (chosenHere_) {
        previousHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(withoutNoGlWarnings);
    }
}

void WithoutGlIntegration::applicationBuilt() {
    QOpenGLContext::supportsThreadedOpenGL();
    noGlIntegration_.restore();
    if (chosenHere_)
        qInstallMessageHandler(previousHandler);
    chosenHere_ = false;
}
