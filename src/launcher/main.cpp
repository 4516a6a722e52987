// SPDX-License-Identifier: MIT
// pluck-the-nimbo: starts the game in the player's data folder, where the best times live
// between runs, or in the folder of --data-dir, after making that folder and giving it the
// shipped lists it lacks. It finds the game and the shipped lists from its own place, so
// an installation works wherever its prefix is. The options of the window and the sound
// go on to the game.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/data_folder.h"
#include "platform/sdl/sdl_message.h"
#include "settings/command_line.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCannotStart = 1;

// Where this program lies; the game and its lists are found from there.
fs::path OwnFolder() {
  std::error_code error;
  const fs::path own = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : own.parent_path();
}

int Fail(const std::string& message) {
  nimbo::sdl::ReportToPlayer(message);
  return kCannotStart;
}

}  // namespace

int main(int argc, char* argv[]) {
  const nimbo::settings::CommandLine line = nimbo::settings::ReadCommandLine(argc, argv);
  if (auto status = nimbo::settings::AnswerWithoutPlaying(line, nimbo::settings::kLauncher)) return *status;
  const fs::path own_folder = OwnFolder();
  if (own_folder.empty()) return Fail("The game cannot find where it is installed.");
  const fs::path game = (own_folder / NIMBO_GAME_FROM_LAUNCHER).lexically_normal();
  const fs::path shipped = (own_folder / NIMBO_SHIPPED_FROM_LAUNCHER).lexically_normal();

  std::optional<fs::path> folder;
  if (line.data_dir) {
    // Absolute, so that the folders above it can be looked at.
    std::error_code error;
    folder = fs::absolute(*line.data_dir, error);
    if (error) return Fail("The folder \"" + *line.data_dir + "\" cannot be found: " + error.message() + ".");
  } else {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    folder = nimbo::launcher::PlayerDataFolder(data_home, home);
    if (!folder) return Fail(nimbo::launcher::WhyNoDataFolder(data_home, home));
  }
  if (auto problem = nimbo::launcher::PrepareDataFolder(*folder, shipped)) return Fail(*problem);

  if (::chdir(folder->c_str()) != 0) {
    return Fail("The game cannot play in \"" + folder->string() + "\": " + std::strerror(errno) + ".");
  }
  std::vector<std::string> game_arguments{game.string()};
  for (std::string& option : nimbo::settings::OptionsForTheGame(line)) game_arguments.push_back(std::move(option));
  std::vector<char*> game_argv;
  for (std::string& argument : game_arguments) game_argv.push_back(argument.data());
  game_argv.push_back(nullptr);
  ::execv(game_argv.front(), game_argv.data());
  return Fail("The game \"" + game.string() + "\" cannot be started: " + std::strerror(errno) + ".");
}
