// SPDX-License-Identifier: MIT
// The window's last moments on X11.
#pragma once

namespace nimbo::sdl {

// SDL ends its own waits for events (SDL_WaitEventTimeout) by sending an event to the
// window through a second connection to the X server. When the window is closed during
// such a wait, the game leaves at once and destroys the window, and the X server may carry
// out that wakeup only after the window is gone. The X server then answers BadWindow for
// X_SendEvent, which reaches the program when SDL closes that connection in SDL_Quit, and
// Xlib's default answer to it is to end the program with exit status 1 and "X Error of
// failed request". Called right before the window is destroyed, this lets exactly that
// error pass; every other error still goes to the handler before. On another video driver
// it does nothing.
void ForgiveWakeupOfAGoneWindow();

}  // namespace nimbo::sdl
