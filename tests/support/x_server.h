// SPDX-License-Identifier: MIT
// A private X server and a look at it from outside the game, for the test and the
// benchmark of the real window. Xlib stays inside x_server.cpp: its macros clash with
// GoogleTest's names.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace nimbo {

// An Xvfb of its own; -displayfd picks a free display and says which once it is ready.
// Stopped by its process id.
class PrivateXServer {
 public:
  // The screen as Xvfb takes it, WIDTHxHEIGHTxDEPTH.
  explicit PrivateXServer(const std::string& screen = "1280x1024x24");
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // Such as ":5"; empty when the server did not come up within ten seconds.
  const std::string& Display() const { return display_; }
  // The server's process, whose processor time is what its clients cost it.
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

using XWindow = unsigned long;

// A window manager of the barest kind: it maps and places the windows as they ask and
// carries out their requests to go to full screen and back, as a desktop's does, so that
// a test can see full screen on the private X server. It serves in a thread of its own.
class FullscreenWindowManager {
 public:
  explicit FullscreenWindowManager(const std::string& display);
  ~FullscreenWindowManager();
  FullscreenWindowManager(const FullscreenWindowManager&) = delete;
  FullscreenWindowManager& operator=(const FullscreenWindowManager&) = delete;
  bool Running() const { return x_ != nullptr; }

 private:
  void Serve();

  _XDisplay* x_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place&) const = default;
};

// The window's pixels as the X server holds them, 0x00RRGGBB.
struct Capture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// Finds the game's window, captures it, covers it and resizes it as a player would, and
// counts how often a window was mapped.
class XLook {
 public:
  explicit XLook(const std::string& display);
  ~XLook();
  XLook(const XLook&) = delete;
  XLook& operator=(const XLook&) = delete;
  bool Open() const { return x_ != nullptr; }

  // The visible windows with the title.
  std::vector<XWindow> WindowsNamed(const std::string& title);
  // The visible windows with the game's title.
  std::vector<XWindow> GameWindows() { return WindowsNamed("Pluck the Nimbo"); }
  Capture Grab(XWindow window);
  // Part of the window, in its own coordinates.
  Capture Grab(XWindow window, int x, int y, int width, int height);
  // The whole screen as the X server shows it.
  Capture GrabScreen();
  void Resize(XWindow window, int width, int height);
  // Where the window is on the screen, and its size.
  Place PlaceOf(XWindow window);
  // Whether the window is marked as full screen for the desktop.
  bool MarkedFullscreen(XWindow window);
  // Presses and releases the key (an X key name: "F11", "Return") in the window.
  void PressKey(XWindow window, const std::string& key);
  // Asks the window to close, as its close button does.
  void Close(XWindow window);
  // A white window over the whole screen, until Uncover.
  XWindow Cover();
  void Uncover(XWindow cover);
  // Windows mapped so far, the covers not counted.
  int MapsOfOtherWindows();

 private:
  _XDisplay* x_;
  std::vector<XWindow> covers_;
  int maps_ = 0;
};

}  // namespace nimbo
