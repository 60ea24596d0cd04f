#include "platform/glintegration.h"

#include <QOpenGLContext>

WithoutGlIntegration::WithoutGlIntegration() : noGlIntegration_("QT_XCB_GL_INTEGRATION", "none") {}

void WithoutGlIntegration::applicationBuilt() {
    QOpenGLContext::supportsThreadedOpenGL();
    noGlIntegration_.restore();
}
