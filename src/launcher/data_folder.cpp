// SPDX-License-Identifier: MIT
#include "launcher/data_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "scores/high_scores.h"
#include "files/files.h"
#include "scores/score_file_format.h"
#include "settings/xdg_folders.h"

namespace nimbo::launcher {

namespace fs = std::filesystem;

namespace {

constexpr char kFolderName[] = "pluck-the-nimbo";

using files::Quoted;

bool CanWriteIn(const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// The folder itself if it exists, else the nearest folder above it that does: the one
// whose permission decides whether the rest can be made.
fs::path NearestExisting(const fs::path& folder) {
  fs::path at = folder;
  std::error_code error;
  while (!fs::exists(at, error) && at.has_relative_path()) at = at.parent_path();
  return at;
}

std::optional<std::string> ProblemWithFolder(const fs::path& folder) {
  const fs::path existing = NearestExisting(folder);
  std::error_code error;
  if (!fs::is_directory(existing, error)) {
    return "The best times cannot be kept in " + Quoted(folder) + ": " + Quoted(existing) +
           " is a file, not a folder.";
  }
  if (!CanWriteIn(existing)) {
    return "The best times cannot be kept in " + Quoted(folder) + ": there is no permission to write in " +
           Quoted(existing) + ".";
  }
  return std::nullopt;
}

std::vector<std::string> ListNames() {
  std::vector<std::string> names;
  for (int field = 0; field < kScoreFields; ++field) names.push_back(scores::FieldFileName(field));
  return names;
}

std::optional<std::string> ProblemWithShippedLists(const fs::path& shipped) {
  for (const std::string& name : ListNames()) {
    std::error_code error;
    if (!fs::is_regular_file(shipped / name, error)) {
      return "The game is not completely installed: the best-times list " + Quoted(shipped / name) +
             " is missing.";
    }
  }
  return std::nullopt;
}

// Puts the passing file in the list's place only while no list is there: a list made
// meanwhile (another launcher's game has saved a best time in it) wins. Where the file
// system cannot rename without replacing, a hard link does the same.
std::error_code PlaceWithoutReplacing(const fs::path& passing, const fs::path& list) {
  int placed = -1;
  do {
    placed = ::renameat2(AT_FDCWD, passing.c_str(), AT_FDCWD, list.c_str(), RENAME_NOREPLACE);
  } while (placed != 0 && errno == EINTR);
  if (placed == 0 || errno == EEXIST) return {};
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    do {
      placed = ::link(passing.c_str(), list.c_str());
    } while (placed != 0 && errno == EINTR);
    if (placed == 0 || errno == EEXIST) return {};
  }
  return std::error_code(errno, std::generic_category());
}

// Copied under a passing name of this launcher's own, and then put in place, so that a
// list is either whole or absent, two launchers started at once on a first run never
// write into one file, and a list that is there by then is never replaced.
std::optional<std::string> CopyList(const fs::path& from, const fs::path& to) {
  // Named as the game names a list's temporary, so that the game's clean-up (and the next
  // launcher's) removes it when this launcher is killed before the rename.
  const fs::path passing = files::TemporaryName(to.string(), 0);
  std::error_code error;
  fs::copy_file(from, passing, fs::copy_options::overwrite_existing, error);
  if (!error) error = PlaceWithoutReplacing(passing, to);
  std::error_code ignored;
  fs::remove(passing, ignored);
  if (!error) return std::nullopt;
  return "The best-times list " + Quoted(to) + " cannot be written: " + error.message() + ".";
}

}  // namespace

std::optional<fs::path> PlayerDataFolder(const char* xdg_data_home, const char* home) {
  const auto folder = settings::XdgFolder(xdg_data_home, home, fs::path(".local") / "share");
  if (!folder) return std::nullopt;
  return *folder / kFolderName;
}

std::string WhyNoDataFolder(const char* xdg_data_home, const char* home) {
  return "The best times have no folder: " + settings::WhyNoXdgFolder("XDG_DATA_HOME", xdg_data_home, home);
}

std::optional<std::string> PrepareDataFolder(const fs::path& folder, const fs::path& shipped) {
  if (auto problem = ProblemWithShippedLists(shipped)) return problem;
  if (auto problem = ProblemWithFolder(folder)) return problem;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return "The folder " + Quoted(folder) + " cannot be made: " + error.message() + ".";
  files::RemoveStaleTemporariesIn(folder.string(), ListNames(), false);
  for (const std::string& name : ListNames()) {
    if (fs::exists(fs::symlink_status(folder / name, error))) continue;
    if (auto problem = CopyList(shipped / name, folder / name)) return problem;
  }
  return std::nullopt;
}

}  // namespace nimbo::launcher
