#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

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

}  // namespace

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
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(x_, children[i], &name) != 0 && name != nullptr) {
      if (name == title && XGetWindowAttributes(x_, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found.push_back(children[i]);
      }
      XFree(name);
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
