#include "platform/glintegration.h"

// The variable is one only Qt's X11 platform reads.
WithoutGlIntegration::WithoutGlIntegration()
    : chosenHere_(false), noGlIntegration_("QT_XCB_GL_INTEGRATION", "none") {}

void WithoutGlIntegration::applicationBuilt() { noGlIntegration_.restore(); }
