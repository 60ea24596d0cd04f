#include "platform/glintegration.h"

#include <QOpenGLContext>
#include <QtGlobal>

namespace {

// Qt's X11 platform: its GL integration. Qt's Wayland platform: its client
// buffer integration, whose default (wayland-egl) loads EGL; with one that
// does not exist, windows take shared-memory buffers.
constexpr char kX11Variable[] = "QT_XCB_GL_INTEGRATION";
constexpr char kWaylandVariable[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
constexpr char kNoIntegration[] = "none";

// What Qt prints without the GL integration: a failed OpenGL context on
// Qt's X11 platform, and Plasma's platform theme falling back to Qt Quick's
// software renderer.
const char *const kNoGlWarnings[] = {
    "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled",
    "Warning: fallback to QtQuick software backend.",
};
// What Qt's Wayland platform prints without a client buffer integration: that
// it has none, then the list of those it has (which depends on the installed
// plugins: only its beginning is matched).
constexpr char kNoBufferIntegrationWarning[] = "Failed to load client buffer integration: \"none\"";
constexpr char kBufferIntegrationsListBeginning[] = "Available client buffer integrations: ";

// Set before the filter is installed and never changed while it is: Qt may
// call the filter from its own threads (the D-Bus connection's) too.
QtMessageHandler previousHandler = nullptr;
bool filterX11Warnings = false;     // the player chose X11's GL integration itself
bool filterWaylandWarnings = false; // and Wayland's client buffer integration

bool isNoGlWarning(QtMsgType type, const QString &message) {
    if (type != QtWarningMsg)
        return false;
    if (filterX11Warnings) {
        for (const char *warning : kNoGlWarnings) {
            if (message == QLatin1String(warning))
                return true;
        }
    }
    return filterWaylandWarnings && (message == QLatin1String(kNoBufferIntegrationWarning) ||
                                     message.startsWith(QLatin1String(kBufferIntegrationsListBeginning)));
}

void withoutNoGlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (!isNoGlWarning(type, message))
        previousHandler(type, context, message);
}

// The warnings of the platforms whose setting the player makes itself (asked
// before it is made); true when it makes any.
bool chooseFilteredWarnings() {
    filterX11Warnings = !qEnvironmentVariableIsSet(kX11Variable);
    filterWaylandWarnings = !qEnvironmentVariableIsSet(kWaylandVariable);
    return filterX11Warnings || filterWaylandWarnings;
}

} // namespace

WithoutGlIntegration::WithoutGlIntegration()
    : chosenHere_(chooseFilteredWarnings()), noGlIntegration_(kX11Variable, kNoIntegration),
      noBufferIntegration_(kWaylandVariable, kNoIntegration) {
    if (chosenHere_) {
        previousHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(withoutNoGlWarnings);
    }
}

void WithoutGlIntegration::applicationBuilt() {
    QOpenGLContext::supportsThreadedOpenGL();
    noGlIntegration_.restore();
    noBufferIntegration_.restore();
    if (chosenHere_)
        qInstallMessageHandler(previousHandler);
    chosenHere_ = false;
}
