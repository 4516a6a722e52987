// SPDX-License-Identifier: MIT
#include "support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace nimbo {
PrivateXServer::PrivateXServer(const std::string& screen) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pollfd wait{ready[0], POLLIN, 0};
  while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (poll(&wait, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char buffer[16];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
}

PrivateXServer::~PrivateXServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

namespace {

// A window may go between finding it and asking about it (SDL's renderer replaces the
// window it opened); the question then simply has no answer.
int IgnoreError(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

bool HasState(Display* x, Window window, Atom wanted) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success || data == nullptr) {
    return false;
  }
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  const bool found = format == 32 && std::find(atoms, atoms + count, wanted) != atoms + count;
  XFree(data);
  return found;
}

// The window's name: the desktop's UTF-8 one where it is set (SDL's message boxes set
// only that), else the plain one.
std::string NameOf(Display* x, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(x, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    if (!name.empty()) return name;
  }
  char* plain = nullptr;
  if (XFetchName(x, window, &plain) != 0 && plain != nullptr) {
    name = plain;
    XFree(plain);
  }
  return name;
}

}  // namespace

FullscreenWindowManager::FullscreenWindowManager(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
  if (x_ == nullptr) return;
  XSetErrorHandler(IgnoreError);
  // Only one client may take the requests to map and place the top windows: the manager.
  XSelectInput(x_, DefaultRootWindow(x_), SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(x_, False);
  if (pipe(stop_) != 0) {
    XCloseDisplay(x_);
    x_ = nullptr;
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

FullscreenWindowManager::~FullscreenWindowManager() {
  if (x_ == nullptr) return;
  const char stop = 1;
  if (write(stop_[1], &stop, 1) == 1) thread_.join();
  else thread_.detach();
  close(stop_[0]);
  close(stop_[1]);
  XCloseDisplay(x_);
}

void FullscreenWindowManager::Serve() {
  const Atom state = XInternAtom(x_, "_NET_WM_STATE", False);
  const Atom fullscreen = XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False);
  // Where each window in full screen goes back to.
  std::map<Window, Place> windowed;
  const auto go_fullscreen = [&](Window window, bool on) {
    if (on == windowed.contains(window)) return;
    if (on) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(x_, window, &attributes);
      windowed[window] = {attributes.x, attributes.y, attributes.width, attributes.height};
      XMoveResizeWindow(x_, window, 0, 0, static_cast<unsigned>(DisplayWidth(x_, DefaultScreen(x_))),
                        static_cast<unsigned>(DisplayHeight(x_, DefaultScreen(x_))));
      XChangeProperty(x_, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    } else {
      const Place back = windowed[window];
      windowed.erase(window);
      XMoveResizeWindow(x_, window, back.x, back.y, static_cast<unsigned>(back.width), static_cast<unsigned>(back.height));
      XChangeProperty(x_, window, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
    }
  };
  for (;;) {
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == MapRequest) {
        const Window window = event.xmaprequest.window;
        if (HasState(x_, window, fullscreen)) go_fullscreen(window, true);
        XMapWindow(x_, window);
      } else if (event.type == ConfigureRequest) {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        XWindowChanges changes{request.x, request.y, request.width, request.height, request.border_width,
                               request.above, request.detail};
        XConfigureWindow(x_, request.window, static_cast<unsigned>(request.value_mask), &changes);
      } else if (event.type == ClientMessage && event.xclient.message_type == state &&
                 (static_cast<Atom>(event.xclient.data.l[1]) == fullscreen ||
                  static_cast<Atom>(event.xclient.data.l[2]) == fullscreen)) {
        const Window window = event.xclient.window;
        const long action = event.xclient.data.l[0];  // 0 off, 1 on, 2 the other way
        go_fullscreen(window, action == 1 || (action == 2 && !windowed.contains(window)));
      } else if (event.type == DestroyNotify) {
        windowed.erase(event.xdestroywindow.window);
      }
    }
    XFlush(x_);
    pollfd wait[] = {{ConnectionNumber(x_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(wait, 2, -1) < 0) continue;
    if (wait[1].revents != 0) return;
  }
}

XLook::XLook(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
  if (x_ == nullptr) return;
  XSetErrorHandler(IgnoreError);
  XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
  // In force before the game opens its window.
  XSync(x_, False);
}

XLook::~XLook() {
  if (x_ != nullptr) XCloseDisplay(x_);
}

std::vector<XWindow> XLook::WindowsNamed(const std::string& title) {
  std::vector<XWindow> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (NameOf(x_, children[i]) == title && XGetWindowAttributes(x_, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      found.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

Capture XLook::Grab(XWindow window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x_, window, &attributes) == 0) return {};
  return Grab(window, 0, 0, attributes.width, attributes.height);
}

Capture XLook::Grab(XWindow window, int left, int top, int width, int height) {
  Capture capture;
  XImage* image = XGetImage(x_, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return capture;
  capture.width = width;
  capture.height = height;
  capture.pixels.resize(static_cast<std::size_t>(capture.width) * capture.height);
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      capture.pixels[static_cast<std::size_t>(y) * capture.width + x] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return capture;
}

Capture XLook::GrabScreen() { return Grab(DefaultRootWindow(x_)); }

Place XLook::PlaceOf(XWindow window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x_, window, &attributes) == 0) return {};
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

bool XLook::MarkedFullscreen(XWindow window) {
  return HasState(x_, window, XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False));
}

void XLook::PressKey(XWindow window, const std::string& key) {
  XKeyEvent event{};
  event.display = x_;
  event.window = window;
  event.root = DefaultRootWindow(x_);
  event.time = CurrentTime;
  event.same_screen = True;
  event.keycode = XKeysymToKeycode(x_, XStringToKeysym(key.c_str()));
  event.type = KeyPress;
  XSendEvent(x_, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
  event.type = KeyRelease;
  XSendEvent(x_, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
  XSync(x_, False);
}

void XLook::Close(XWindow window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_, window, False, NoEventMask, &event);
  XSync(x_, False);
}

void XLook::Resize(XWindow window, int width, int height) {
  XResizeWindow(x_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(x_, False);
}

XWindow XLook::Cover() {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(x_, DefaultScreen(x_));
  const Window cover = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, 1280, 1024, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  covers_.push_back(cover);
  XMapRaised(x_, cover);
  XSync(x_, False);
  return cover;
}

void XLook::Uncover(XWindow cover) {
  XDestroyWindow(x_, cover);
  XSync(x_, False);
}

int XLook::MapsOfOtherWindows() {
  while (XPending(x_) > 0) {
    XEvent event;
    XNextEvent(x_, &event);
    if (event.type == MapNotify && std::find(covers_.begin(), covers_.end(), event.xmap.window) == covers_.end()) {
      ++maps_;
    }
  }
  return maps_;
}

}  // namespace nimbo
