#pragma once

class QWidget;

// Bringing a window the player opened by itself (a box that tells the
// listener something while nothing else of the player is on the screen)
// before the listener. On X11 and Windows a program raises its window and
// asks for the keyboard focus. On Wayland a client has no say over stacking
// or focus: the compositor gives a new window both by itself, and Qt, asked
// there to activate a window, refuses with a warning on standard error
// ("Wayland does not support QWindow::requestActivate()"), so nothing is
// asked. GUI thread only.
namespace WindowActivation {

// Raises `window` and gives it the focus, where the platform lets a program.
void bringForward(QWidget *window);

} // namespace WindowActivation
