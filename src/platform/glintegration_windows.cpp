#include "platform/glintegration.h"

// The variables are ones only Qt's X11 and Wayland platforms read.
WithoutGlIntegration::WithoutGlIntegration()
    : chosenHere_(false), noGlIntegration_("QT_XCB_GL_INTEGRATION", "none"),
      noBufferIntegration_("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none") {}

void WithoutGlIntegration::applicationBuilt() {
    noGlIntegration_.restore();
    noBufferIntegration_.restore();
}
