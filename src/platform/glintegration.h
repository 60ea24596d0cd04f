#pragma once

#include "startupvariable.h"

// The player draws nothing with OpenGL. On X11, without the GL integration Qt
// does not load the system's GL driver stack (about 50 MB resident with
// Mesa's software driver). Qt reads the setting the first time it asks
// whether OpenGL is there, which a window's creation would do later: it is
// asked right after the application is built, and the setting is then taken
// back, so that the programs the player starts get their own default. The
// Windows program's Qt is built without OpenGL: nothing to do there.
class WithoutGlIntegration {
public:
    // Before the QApplication is made.
    WithoutGlIntegration();
    // Right after it is made.
    void applicationBuilt();

private:
    StartupVariable noGlIntegration_;
};
