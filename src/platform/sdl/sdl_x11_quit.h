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
// failed request".
//
// SDL puts back the error handler it found at its start just before it closes that second
// connection, so a handler set later is gone by then: the game's is set before SDL starts
// (WatchForWakeupOfAGoneWindow), and from the moment the window is about to go
// (ForgiveWakeupOfAGoneWindow) it lets exactly that error pass. Every other error, and
// that one before, still goes to Xlib's own handler. Without Xlib it does nothing.
void WatchForWakeupOfAGoneWindow();
void ForgiveWakeupOfAGoneWindow();

}  // namespace nimbo::sdl
