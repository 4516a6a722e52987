// SPDX-License-Identifier: MIT
#include "settings/settings_file.h"

#include <fcntl.h>
#include <ini.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/files.h"
#include "settings/xdg_folders.h"

namespace nimbo::settings {

namespace fs = std::filesystem;

namespace {

constexpr char kFolderName[] = "pluck-the-nimbo";
constexpr char kFileName[] = "settings.ini";
constexpr char kKeptEnd[] = ".bad";
// A settings file is a few lines; one of this size is something else.
constexpr std::size_t kMaxBytes = 64 * 1024;
// inih reads a line into a buffer of 200 bytes, with room for the line end and a zero.
constexpr std::size_t kLongestLine = 197;

using files::SystemSays;

using files::Quoted;

bool Is(const char* text, const char* expected) { return strcasecmp(text, expected) == 0; }

std::optional<bool> TruthOf(const char* value) {
  for (const char* yes : {"true", "yes", "on", "1"}) {
    if (Is(value, yes)) return true;
  }
  for (const char* no : {"false", "no", "off", "0"}) {
    if (Is(value, no)) return false;
  }
  return std::nullopt;
}

std::optional<int> WholeNumber(const char* value, int lowest, int highest) {
  const char* end = value + std::strlen(value);
  int number = 0;
  const auto [stop, error] = std::from_chars(value, end, number);
  if (error != std::errc() || stop != end || number < lowest || number > highest) return std::nullopt;
  return number;
}

// The length of the UTF-8 sequence that starts at the byte, or 0 when none does.
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
  const auto first = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) length = 2;
  else if (first >= 0xE0 && first <= 0xEF) length = 3;
  else if (first >= 0xF0 && first <= 0xF4) length = 4;
  if (length == 0 || at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The first line that holds something no text holds: a control character other than tab
// and the line ends, or bytes that are not UTF-8. Nothing for a text.
std::optional<int> FirstLineNotText(std::string_view bytes) {
  int line = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const bool control = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    const std::size_t length = SequenceLength(bytes, at);
    if (control || byte == 0x7F || length == 0) return line;
    if (byte == '\n') ++line;
    at += length;
  }
  return std::nullopt;
}

// One reading of a file by inih, which is handed the file a line at a time, so that every
// warning can name its line.
struct Reading {
  Reading(const fs::path& read_file, std::string_view read_bytes) : file(read_file), bytes(read_bytes) {}
  const fs::path& file;
  std::string_view bytes;
  std::size_t at = 0;
  int line = 0;
  Settings settings;
  std::vector<std::string> warnings;
  std::optional<int> width, height;
  int width_line = 0, height_line = 0;
  bool size_refused = false;

  std::string Where() const { return Quoted(file) + ", line " + std::to_string(line) + ": "; }
  void Warn(const std::string& what) { warnings.push_back(Where() + what); }
  void RefuseValue(const char* name, const char* value, const char* values, const char* instead) {
    Warn(std::string("\"") + value + "\" is not a value of " + name + ", which is " + values + "; " + instead + ".");
  }
};

char* NextLine(char* buffer, int size, void* stream) {
  Reading& reading = *static_cast<Reading*>(stream);
  if (reading.at >= reading.bytes.size()) return nullptr;
  const std::size_t end = reading.bytes.find('\n', reading.at);
  const std::size_t next = end == std::string_view::npos ? reading.bytes.size() : end + 1;
  std::string_view line = reading.bytes.substr(reading.at, next - reading.at);
  reading.at = next;
  ++reading.line;
  // A line too long for inih would reach it in pieces and put the line count out.
  if (line.size() > kLongestLine || line.size() + 1 > static_cast<std::size_t>(size)) {
    reading.Warn("the line is too long to be a setting; it is left out.");
    line = "\n";
  }
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  return buffer;
}

// A setting that is true or false; refused, it stays as it was, which `instead` says.
void TakeTruth(Reading& reading, const char* name, const char* value, bool& setting, const char* instead) {
  if (const auto truth = TruthOf(value)) {
    setting = *truth;
  } else {
    reading.RefuseValue(name, value, "true or false", instead);
  }
}

void TakeWindowSetting(Reading& reading, const char* name, const char* value) {
  if (Is(name, "fullscreen")) {
    TakeTruth(reading, "fullscreen", value, reading.settings.fullscreen, "the game starts in a window");
    return;
  }
  const bool width = Is(name, "width");
  const int smallest = width ? common::kSmallestWindowWidth : common::kSmallestWindowHeight;
  const auto number = WholeNumber(value, smallest, common::kLargestWindowSide);
  if (!number) {
    const std::string values = "a whole number from " + std::to_string(smallest) + " to " + std::to_string(common::kLargestWindowSide);
    reading.RefuseValue(width ? "width" : "height", value, values.c_str(), "the window opens at its usual size");
    reading.size_refused = true;
    return;
  }
  (width ? reading.width : reading.height) = number;
  (width ? reading.width_line : reading.height_line) = reading.line;
}

void TakeSoundSetting(Reading& reading, const char* name, const char* value) {
  if (Is(name, "enabled")) {
    TakeTruth(reading, "enabled", value, reading.settings.sound, "the tunes play");
    return;
  }
  if (const auto volume = WholeNumber(value, 0, common::kFullVolume)) {
    reading.settings.volume = *volume;
  } else {
    reading.RefuseValue("volume", value, "a whole number from 0 to 100", "the tunes play at full volume, 100");
  }
}

void TakeBoardSetting(Reading& reading, const char* value) {
  if (IsBoardAddress(value)) {
    reading.settings.board = value;
  } else {
    reading.RefuseValue("address", value, "an address such as http://127.0.0.1:8023", "no daily game is sent");
  }
}

int TakeSetting(void* user, const char* section, const char* name, const char* value) {
  Reading& reading = *static_cast<Reading*>(user);
  if (Is(section, "board") && Is(name, "address")) {
    TakeBoardSetting(reading, value);
  } else if (Is(section, "window") && (Is(name, "fullscreen") || Is(name, "width") || Is(name, "height"))) {
    TakeWindowSetting(reading, name, value);
  } else if (Is(section, "sound") && (Is(name, "enabled") || Is(name, "volume"))) {
    TakeSoundSetting(reading, name, value);
  } else if (section[0] == '\0') {
    reading.Warn(std::string("there is no setting \"") + name + "\" before the first [section]; it is left out.");
  } else {
    reading.Warn(std::string("there is no setting \"") + name + "\" in [" + section + "]; it is left out.");
  }
  // The warnings are ours; inih's own error is kept for a line it cannot read at all.
  return 1;
}

// Both or neither: half a size says nothing about the window.
void TakeWindowSize(Reading& reading) {
  if (reading.width && reading.height) {
    reading.settings.window_size = WindowSize{*reading.width, *reading.height};
  } else if (!reading.size_refused && (reading.width || reading.height)) {
    reading.line = reading.width ? reading.width_line : reading.height_line;
    reading.Warn(std::string(reading.width ? "width is set without height" : "height is set without width") +
                 "; the window opens at its usual size.");
  }
}

LoadedSettings ReadSettingsText(const fs::path& file, std::string_view bytes) {
  LoadedSettings loaded;
  if (const auto line = FirstLineNotText(bytes)) {
    loaded.warnings.push_back(Quoted(file) + " is not a text file: line " + std::to_string(*line) +
                              " holds bytes that no text holds; the defaults are used.");
    return loaded;
  }
  Reading reading(file, bytes);
  const int first_unreadable = ini_parse_stream(NextLine, &reading, TakeSetting, &reading);
  if (first_unreadable > 0) {
    reading.line = first_unreadable;
    reading.Warn("the line is neither a setting (name = value) nor a [section]; it is left out.");
  }
  TakeWindowSize(reading);
  loaded.settings = reading.settings;
  loaded.warnings = std::move(reading.warnings);
  return loaded;
}

// The whole file, or why it cannot be read. Opened without blocking, so that a FIFO in
// its place cannot hold the start.
std::string ReadWhole(const fs::path& file, const files::OpenFile& opened, std::string& bytes) {
  struct stat status {};
  if (std::string fault = files::Examine(opened, status); !fault.empty()) return Quoted(file) + " " + fault;
  if (S_ISDIR(status.st_mode)) return Quoted(file) + " is a folder, not a settings file";
  if (!S_ISREG(status.st_mode)) return Quoted(file) + " is not a plain file, so not a settings file";
  switch (files::ReadToEnd(opened, kMaxBytes, bytes)) {
    case files::ReadEnd::kWhole: return {};
    case files::ReadEnd::kFailed: return Quoted(file) + " could not be read: " + SystemSays();
    case files::ReadEnd::kTooLarge: return Quoted(file) + " is far too large to be a settings file";
  }
  return {};
}

std::string SettingsText(const Settings& settings) {
  const auto truth = [](bool value) { return value ? "true" : "false"; };
  std::string text =
      "# The settings of Pluck the Nimbo. The game writes this file when you switch between\n"
      "# window and full screen (F11) or resize the window; see man 6 pluck-the-nimbo.\n"
      "\n"
      "[window]\n";
  text += "fullscreen = " + std::string(truth(settings.fullscreen)) + "\n";
  if (settings.window_size) {
    text += "width = " + std::to_string(settings.window_size->width) + "\n";
    text += "height = " + std::to_string(settings.window_size->height) + "\n";
  }
  text += "\n[sound]\n";
  text += "enabled = " + std::string(truth(settings.sound)) + "\n";
  text += "volume = " + std::to_string(settings.volume) + "\n";
  if (settings.board) text += "\n[board]\naddress = " + *settings.board + "\n";
  return text;
}

// The file that receives the new settings: for a symbolic link (settings kept with the
// player's other dotfiles, say) the file it leads to, so that the link stays.
fs::path TargetOf(const fs::path& file) {
  struct stat status {};
  if (lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return file;
  std::error_code error;
  const fs::path target = fs::canonical(file, error);
  return error ? file : target;
}

}  // namespace

std::optional<fs::path> SettingsFilePath(const char* xdg_config_home, const char* home) {
  const auto folder = XdgFolder(xdg_config_home, home, ".config");
  if (!folder) return std::nullopt;
  return *folder / kFolderName / kFileName;
}

std::string WhyNoSettingsFile(const char* xdg_config_home, const char* home) {
  return "The settings cannot be kept: " + WhyNoXdgFolder("XDG_CONFIG_HOME", xdg_config_home, home);
}

LoadedSettings LoadSettings(const fs::path& file) {
  const files::OpenFile opened = files::OpenToRead(file);
  if (!opened.IsOpen() && errno == ENOENT) return {};
  std::string fault;
  std::string bytes;
  if (!opened.IsOpen()) {
    fault = Quoted(file) + " could not be read: " + SystemSays();
  } else {
    fault = ReadWhole(file, opened, bytes);
  }
  if (!fault.empty()) return {Settings{}, {fault + "; the defaults are used."}};
  return ReadSettingsText(file, bytes);
}

SavedSettings SaveSettings(const fs::path& file, const Settings& settings, bool keep_old_as_bad) {
  SavedSettings saved;
  const std::string failed = "The settings could not be saved in " + Quoted(file) + ": ";
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) {
    saved.fault = failed + "its folder cannot be made: " + error.message() + ".";
    return saved;
  }
  if (keep_old_as_bad) {
    fs::path kept = file;
    kept += kKeptEnd;
    // Never over an older kept file: that would lose it.
    if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
      saved.kept_old = kept;
    } else if (errno != ENOENT) {
      saved.fault = failed + "the old file, which could not all be read, could not be kept as " + Quoted(kept) + ": " +
                    SystemSays() + ". It stays as it was.";
      return saved;
    }
  }
  const fs::path target = TargetOf(file);
  // What a writer that was killed left beside the file goes before the next is made.
  files::RemoveStaleTemporariesIn(target.parent_path(), {target.filename()}, false);
  if (std::string why = files::ReplaceFile(target, SettingsText(settings)); !why.empty()) {
    saved.fault = failed + why + ".";
  }
  return saved;
}

RunSettings::RunSettings(std::optional<fs::path> file, const CommandLine& line, std::string why_no_file)
    : file_(std::move(file)), why_no_file_(std::move(why_no_file)) {
  if (file_) {
    LoadedSettings loaded = LoadSettings(*file_);
    in_file_ = loaded.settings;
    warnings_ = std::move(loaded.warnings);
    keep_old_as_bad_ = !warnings_.empty();
  }
  this_run_ = in_file_;
  if (line.fullscreen) this_run_.fullscreen = *line.fullscreen;
  if (line.no_sound) this_run_.sound = false;
  if (line.board) this_run_.board = line.board;
  if (line.no_board) this_run_.board.reset();
}

std::vector<std::string> RunSettings::PlayerSwitchedFullscreen(bool fullscreen) {
  this_run_.fullscreen = in_file_.fullscreen = fullscreen;
  return Save();
}

std::vector<std::string> RunSettings::PlayerResized(WindowSize size) {
  this_run_.window_size = in_file_.window_size = size;
  return Save();
}

std::vector<std::string> RunSettings::Save() {
  if (!file_) {
    if (told_no_file_) return {};
    told_no_file_ = true;
    return {why_no_file_};
  }
  const SavedSettings saved = SaveSettings(*file_, in_file_, keep_old_as_bad_);
  std::vector<std::string> told;
  if (saved.kept_old) {
    keep_old_as_bad_ = false;
    told.push_back("The old settings, which could not all be read, are kept in " + Quoted(*saved.kept_old) + ".");
  }
  if (!saved.fault.empty()) {
    told.push_back(saved.fault);
  } else {
    keep_old_as_bad_ = false;
  }
  return told;
}

}  // namespace nimbo::settings
