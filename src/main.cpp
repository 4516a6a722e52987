// SPDX-License-Identifier: MIT
// Pluck the Nimbo: reads the command line and the player's settings, opens the window and
// runs the game in it until the player leaves.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "data/icon.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_message.h"
#include "platform/services.h"
#include "program.h"
#include "sending/daily_sending.h"
#include "settings/command_line.h"
#include "settings/settings_file.h"

namespace {

// Large enough that no desktop has to enlarge it and blur its edges.
constexpr int kWindowIconSize = 64;
constexpr int kCannotStart = 1;

void Warn(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) std::fprintf(stderr, "%s: %s\n", nimbo::sdl::kGameTitle, warning.c_str());
}

nimbo::SdlStart StartOf(const nimbo::settings::Settings& settings) {
  nimbo::SdlStart start;
  start.fullscreen = settings.fullscreen;
  start.window_size = settings.window_size;
  start.sound = settings.sound;
  start.volume = settings.volume;
  return start;
}

// The player's changes to the window stay for the next run.
void Keep(nimbo::settings::RunSettings& settings, const nimbo::WindowChange& change) {
  if (change.fullscreen) Warn(settings.PlayerSwitchedFullscreen(*change.fullscreen));
  if (change.size) Warn(settings.PlayerResized({change.size->width, change.size->height}));
}

}  // namespace

int main(int argc, char* argv[]) {
  const nimbo::settings::CommandLine line = nimbo::settings::ReadCommandLine(argc, argv);
  if (auto status = nimbo::settings::AnswerWithoutPlaying(line, nimbo::settings::kGame)) return *status;
  if (line.data_dir && ::chdir(line.data_dir->c_str()) != 0) {
    nimbo::sdl::ReportToPlayer("The game cannot play in \"" + *line.data_dir + "\": " + std::strerror(errno) + ".");
    return kCannotStart;
  }
  nimbo::ListenForLeaveSignals();
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  nimbo::settings::RunSettings settings(nimbo::settings::SettingsFilePath(config_home, home), line,
                                        nimbo::settings::WhyNoSettingsFile(config_home, home));
  Warn(settings.Warnings());
  // Records left from earlier runs go out as soon as the board can be reached.
  nimbo::DailySending sending(settings.ForThisRun().board);
  const nimbo::DailyRun daily = sending.RunOf(nimbo::DayOfUnixSeconds(std::time(nullptr)));
  try {
    nimbo::SdlBackend backend(StartOf(settings.ForThisRun()));
    backend.WhenPlayerChangesWindow([&settings](const nimbo::WindowChange& change) { Keep(settings, change); });
    backend.SetWindowIcon(nimbo::CatchIcon(kWindowIconSize));
    nimbo::UseBackend(backend);
    nimbo::RunProgram(line.daily ? &daily : nullptr);
  } catch (const nimbo::ProgramEnd& end) {
    return end.exit_status;
  } catch (const nimbo::SdlError& error) {
    std::fprintf(stderr, "%s: %s\n", nimbo::sdl::kGameTitle, error.what());
    return kCannotStart;
  }
  return 0;
}
