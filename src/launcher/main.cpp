// pluck-the-nimbo: starts the game in the player's data folder, where the best times live
// between runs, after making that folder and giving it the shipped lists it lacks. It
// finds the game and the shipped lists from its own place, so an installation works
// wherever its prefix is.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/data_folder.h"
#include "platform/sdl/sdl_message.h"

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

int main(int argc, char** /*argv*/) {
  if (argc > 1) return Fail("pluck-the-nimbo takes no arguments; see man 6 pluck-the-nimbo.");
  const fs::path own_folder = OwnFolder();
  if (own_folder.empty()) return Fail("The game cannot find where it is installed.");
  const fs::path game = (own_folder / NIMBO_GAME_FROM_LAUNCHER).lexically_normal();
  const fs::path shipped = (own_folder / NIMBO_SHIPPED_FROM_LAUNCHER).lexically_normal();

  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::optional<fs::path> folder = nimbo::launcher::PlayerDataFolder(data_home, home);
  if (!folder) return Fail(nimbo::launcher::WhyNoDataFolder(data_home, home));
  if (auto problem = nimbo::launcher::PrepareDataFolder(*folder, shipped)) return Fail(*problem);

  if (::chdir(folder->c_str()) != 0) {
    return Fail("The game cannot play in \"" + folder->string() + "\": " + std::strerror(errno) + ".");
  }
  const std::string game_path = game.string();
  char* const game_argv[] = {const_cast<char*>(game_path.c_str()), nullptr};
  ::execv(game_path.c_str(), game_argv);
  return Fail("The game \"" + game_path + "\" cannot be started: " + std::strerror(errno) + ".");
}
