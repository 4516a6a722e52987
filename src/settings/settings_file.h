// SPDX-License-Identifier: MIT
// The player's settings that stay from one run to the next: full screen, the window's
// size and the sound, in an INI file read with inih. A bad setting never stops the game
// and is never lost: it is told on the terminal, its default is used, and a file that
// could not all be taken is kept beside the new one before the game first writes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/volume.h"
#include "platform/common/window_size.h"
#include "settings/command_line.h"

namespace nimbo::settings {

using common::WindowSize;

struct Settings {
  bool fullscreen = false;
  // Nothing until the player resizes the window: it then opens fitted to the desktop.
  std::optional<WindowSize> window_size = std::nullopt;
  bool sound = true;
  int volume = common::kFullVolume;  // 0 to 100, of the tunes' full level
  // Nothing until the player agrees to send daily games: then the board's address.
  std::optional<std::string> board = std::nullopt;
  bool operator==(const Settings&) const = default;
};

// $XDG_CONFIG_HOME/pluck-the-nimbo/settings.ini, or ~/.config/pluck-the-nimbo/settings.ini
// when XDG_CONFIG_HOME is unset, empty or relative. Nothing when neither gives an
// absolute folder.
std::optional<std::filesystem::path> SettingsFilePath(const char* xdg_config_home, const char* home);
// Why SettingsFilePath gives nothing, in words for the player.
std::string WhyNoSettingsFile(const char* xdg_config_home, const char* home);

struct LoadedSettings {
  Settings settings;
  // One for each thing that could not be taken, naming the file and, where there is one,
  // the line.
  std::vector<std::string> warnings;
};

// Reads the file; a missing file gives the defaults without a word.
LoadedSettings LoadSettings(const std::filesystem::path& file);

struct SavedSettings {
  // Empty when the settings were saved, else why not, for the player; the old file is
  // then as it was.
  std::string fault;
  // Where the old file went when it was kept.
  std::optional<std::filesystem::path> kept_old;
};

// Writes the file safely: a complete new copy beside it, flushed, renamed over the old
// one, the folder flushed; the folder is made when missing. With keep_old_as_bad the old
// file is first renamed to settings.ini.bad, but never over an older one.
SavedSettings SaveSettings(const std::filesystem::path& file, const Settings& settings, bool keep_old_as_bad);

// The settings of one run: the file's, with the command line's choices over them for this
// run only. What the player changes in the window is written back, and only that: an
// option of the command line never reaches the file.
class RunSettings {
 public:
  // Without a file (no home) the defaults are used, nothing is ever written, and the first
  // change the player makes is answered with why_no_file.
  RunSettings(std::optional<std::filesystem::path> file, const CommandLine& line,
              std::string why_no_file = WhyNoSettingsFile(nullptr, nullptr));

  const Settings& ForThisRun() const { return this_run_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // Each writes the file at once and gives what the player should be told: why it could
  // not be written, that the old file was kept, or nothing.
  std::vector<std::string> PlayerSwitchedFullscreen(bool fullscreen);
  std::vector<std::string> PlayerResized(WindowSize size);

 private:
  std::vector<std::string> Save();

  std::optional<std::filesystem::path> file_;
  std::string why_no_file_;
  Settings in_file_;
  Settings this_run_;
  std::vector<std::string> warnings_;
  // The file held something that could not be taken; it is kept before the first save.
  bool keep_old_as_bad_ = false;
  bool told_no_file_ = false;
};

}  // namespace nimbo::settings
