#include "launcher/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "scores/high_scores.h"
#include "scores/score_file_format.h"

namespace nimbo::launcher {

namespace fs = std::filesystem;

namespace {

constexpr char kFolderName[] = "pluck-the-nimbo";

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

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

// The bytes and the permissions of the file, as the standard library's copy gives them; by
// hand, since that copy would bring a whole stream library into the browser's edition.
std::error_code CopyFile(const fs::path& from, const fs::path& to) {
  const auto fault = [] { return std::error_code(errno, std::generic_category()); };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fault();
  struct stat status {};
  int out = -1;
  std::error_code error;
  if (::fstat(in, &status) != 0 ||
      (out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777)) < 0 ||
      ::fchmod(out, status.st_mode & 07777) != 0) {
    error = fault();
  }
  char buffer[4096];
  while (!error) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = fault();
      break;
    }
    for (ssize_t written = 0; written < got && !error;) {
      const ssize_t put = ::write(out, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno != EINTR) error = fault();
      if (put > 0) written += put;
    }
  }
  if (out >= 0 && ::close(out) != 0 && !error) error = fault();
  ::close(in);
  return error;
}

// Copied under a passing name and then renamed, so that a list is either whole or absent.
// The name is this launcher's own: two launchers started at once on a first run must not
// write into one file, nor rename it from under each other.
std::optional<std::string> CopyList(const fs::path& from, const fs::path& to) {
  fs::path passing = to;
  passing += "." + std::to_string(::getpid()) + ".new";
  std::error_code error = CopyFile(from, passing);
  if (!error) fs::rename(passing, to, error);
  if (!error) return std::nullopt;
  std::error_code ignored;
  fs::remove(passing, ignored);
  return "The best-times list " + Quoted(to) + " cannot be written: " + error.message() + ".";
}

}  // namespace

std::optional<fs::path> PlayerDataFolder(const char* xdg_data_home, const char* home) {
  if (IsAbsolute(xdg_data_home)) return fs::path(xdg_data_home) / kFolderName;
  if (IsAbsolute(home)) return fs::path(home) / ".local" / "share" / kFolderName;
  return std::nullopt;
}

std::optional<std::string> PrepareDataFolder(const fs::path& folder, const fs::path& shipped) {
  if (auto problem = ProblemWithShippedLists(shipped)) return problem;
  if (auto problem = ProblemWithFolder(folder)) return problem;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return "The folder " + Quoted(folder) + " cannot be made: " + error.message() + ".";
  for (const std::string& name : ListNames()) {
    if (fs::exists(fs::symlink_status(folder / name, error))) continue;
    if (auto problem = CopyList(shipped / name, folder / name)) return problem;
  }
  return std::nullopt;
}

}  // namespace nimbo::launcher
