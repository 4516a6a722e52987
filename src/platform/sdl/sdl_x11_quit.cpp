// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_x11_quit.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

namespace nimbo::sdl {
namespace {

XErrorHandler handler_before = nullptr;
bool watching = false;
bool window_going = false;

int PassWakeupOfAGoneWindow(Display* display, XErrorEvent* error) {
  if (window_going && error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return handler_before != nullptr ? handler_before(display, error) : 0;
}

}  // namespace

void WatchForWakeupOfAGoneWindow() {
  window_going = false;
  // Once a run: a second window of the same program finds the handler set.
  if (watching) return;
  // SDL loads Xlib itself, at run time, and so does this: the game does not link it. A
  // machine without it (Wayland alone) has nothing to watch.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
  if (xlib == nullptr) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set_handler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler"))) {
    handler_before = set_handler(PassWakeupOfAGoneWindow);
    watching = true;
  }
  // Left loaded: the handler lives in this program, and Xlib must stay while it is set.
}

void ForgiveWakeupOfAGoneWindow() { window_going = true; }

}  // namespace nimbo::sdl
