#pragma once

#include "startupvariable.h"

// The player draws nothing with OpenGL. On X11, without the GL integration Qt
// does not load the system's GL driver stack (about 50 MB resident with
// Mesa's software driver); on Wayland, without the client buffer integration
// (wayland-egl, which loads EGL and Mesa) it does not either, and windows
// take shared-memory buffers (on sway: 37.6 MB resident with the About box
// open, 90.1 MB with EGL). Qt reads the setting the first time it asks
// whether OpenGL is there, which a window's creation would do later: it is
// asked right after the application is built, and the setting is then taken
// back, so that the programs the player starts get their own default. The
// Windows program's Qt is built without OpenGL: nothing to do there.
//
// A desktop's Qt platform theme may try an OpenGL context of its own while
// the application is built: Plasma's (plasma-integration) does, to choose
// the renderer of Qt Quick, which the player does not use either. Without
// the GL integration that try fails and prints two warnings on standard
// error, though nothing is wrong; while the application is built, those two
// are not printed, nor the Wayland platform's two lines that it has no client
// buffer integration. A user who sets QT_XCB_GL_INTEGRATION or
// QT_WAYLAND_CLIENT_BUFFER_INTEGRATION gets Qt's own behaviour, warnings
// included.
class WithoutGlIntegration {
public:
    // Before the QApplication is made.
    WithoutGlIntegration();
    // Right after it is made.
    void applicationBuilt();

private:
    bool chosenHere_;
    StartupVariable noGlIntegration_;     // X11's
    StartupVariable noBufferIntegration_; // Wayland's
};
