// SPDX-License-Identifier: MIT
#include "platform/sdl/sdl_x11_quit.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <cstring>

namespace nimbo::sdl {
namespace {

XErrorHandler handler_before = nullptr;

int PassWakeupOfAGoneWindow(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return handler_before != nullptr ? handler_before(display, error) : 0;
}

}  // namespace

void ForgiveWakeupOfAGoneWindow() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  // SDL loads Xlib itself, at run time; the game does not link it.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set_handler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler"))) {
    handler_before = set_handler(PassWakeupOfAGoneWindow);
  }
  dlclose(xlib);
}

}  // namespace nimbo::sdl
