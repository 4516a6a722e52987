// SPDX-License-Identifier: MIT
#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace nimbo::files {
namespace {

constexpr char kTemporaryEnd[] = ".tmp";
// A name of ours taken by something that is not a file (a folder left behind) is passed
// over for the next one, up to this many.
constexpr int kTemporaryNameTries = 10;

// The file a temporary name is of ("name.PID.tmp" or "name.PID-N.tmp") and the process id
// in it; 0 when the name is not one.
pid_t OwnerOfTemporary(const std::string& name, std::string& target_base) {
  const std::size_t end_length = std::strlen(kTemporaryEnd);
  if (name.size() <= end_length || name.compare(name.size() - end_length, end_length, kTemporaryEnd) != 0) return 0;
  const std::size_t dot = name.rfind('.', name.size() - end_length - 1);
  if (dot == std::string::npos || dot == 0) return 0;
  const std::string middle = name.substr(dot + 1, name.size() - dot - 1 - end_length);
  const std::size_t dash = middle.find('-');
  const std::string pid_text = middle.substr(0, dash);
  const std::string attempt_text = dash == std::string::npos ? "0" : middle.substr(dash + 1);
  for (const std::string& digits : {pid_text, attempt_text}) {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  }
  target_base = name.substr(0, dot);
  return static_cast<pid_t>(std::stol(pid_text));
}

bool ProcessIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SystemSays() { return std::strerror(errno); }

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something other than a file";
}

OpenFile OpenToRead(const std::string& path) {
  return OpenFile(Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
}

std::string Examine(const OpenFile& file, struct stat& status) {
  if (Uninterrupted([&] { return fstat(file.Descriptor(), &status); }) == 0) return {};
  return "could not be examined: " + SystemSays();
}

ReadEnd ReadToEnd(const OpenFile& file, std::size_t most, std::string& bytes) {
  std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t got = Uninterrupted([&] { return read(file.Descriptor(), buffer.data(), buffer.size()); });
    if (got < 0) return ReadEnd::kFailed;
    if (got == 0) return ReadEnd::kWhole;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    if (bytes.size() > most) return ReadEnd::kTooLarge;
  }
}

std::string WriteAll(int descriptor, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = Uninterrupted([&] { return write(descriptor, bytes.data() + written, bytes.size() - written); });
    if (count < 0) return SystemSays();
    if (count == 0) {
      errno = EIO;
      return "the system took no bytes";
    }
    written += static_cast<std::size_t>(count);
  }
  return {};
}

std::string TemporaryName(const std::string& target, int attempt) {
  std::string name = target + "." + std::to_string(getpid());
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return name + kTemporaryEnd;
}

void RemoveStaleTemporariesIn(const std::string& folder, const std::function<bool(const std::string&)>& ours,
                              bool all_stale) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return;
  while (const dirent* entry = readdir(directory)) {
    std::string base;
    const pid_t owner = OwnerOfTemporary(entry->d_name, base);
    if (owner <= 0 || !ours(base) || (!all_stale && (owner == getpid() || !ProcessIsGone(owner)))) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(path.c_str());
  }
  closedir(directory);
}

void RemoveStaleTemporariesIn(const std::string& folder, const std::vector<std::string>& bases, bool all_stale) {
  RemoveStaleTemporariesIn(
      folder, [&bases](const std::string& base) { return std::find(bases.begin(), bases.end(), base) != bases.end(); },
      all_stale);
}

// A regular file under our name was left by an earlier process with our id, since ours
// are gone after every write; anything else under it is passed over for the next name.
OpenFile CreateTemporary(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    name = TemporaryName(target, attempt);
    struct stat status {};
    if (Uninterrupted([&] { return lstat(name.c_str(), &status); }) == 0 && S_ISREG(status.st_mode)) unlink(name.c_str());
    OpenFile file(Uninterrupted(
        [&] { return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); }));
    if (file.IsOpen() || errno != EEXIST) return file;
  }
  errno = EEXIST;
  return OpenFile();
}

std::string CompleteTemporary(OpenFile& file, const std::string& target, const std::string& bytes, int& why) {
  struct stat old_file {};
  if (Uninterrupted([&] { return stat(target.c_str(), &old_file); }) == 0 &&
      Uninterrupted([&] { return fchmod(file.Descriptor(), old_file.st_mode & 07777); }) != 0) {
    why = errno;
    return "its new copy could not be given the old one's permissions: " + SystemSays();
  }
  if (std::string system_says = WriteAll(file.Descriptor(), bytes); !system_says.empty()) {
    why = errno;
    return "its new copy could not be written: " + system_says;
  }
  if (Uninterrupted([&] { return fsync(file.Descriptor()); }) != 0) {
    why = errno;
    return "its new copy could not be flushed to the disk: " + SystemSays();
  }
  if (!file.Close()) {
    why = errno;
    return "its new copy could not be closed: " + SystemSays();
  }
  return {};
}

bool FlushFolder(const std::string& folder) {
  OpenFile directory(Uninterrupted([&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  return directory.IsOpen() && Uninterrupted([&] { return fsync(directory.Descriptor()); }) == 0;
}

std::string PathFolder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string ReplaceFile(const std::string& target, const std::string& bytes) {
  std::string temporary;
  OpenFile file = CreateTemporary(target, temporary);
  if (!file.IsOpen()) return "its new copy could not be made: " + SystemSays();
  int why = 0;
  std::string fault = CompleteTemporary(file, target, bytes, why);
  if (fault.empty() && Uninterrupted([&] { return rename(temporary.c_str(), target.c_str()); }) != 0) {
    fault = "its new copy could not be renamed into place: " + SystemSays();
  }
  if (!fault.empty()) {
    file = OpenFile();
    unlink(temporary.c_str());
    return fault;
  }
  FlushFolder(PathFolder(target));
  return {};
}

}  // namespace nimbo::files
