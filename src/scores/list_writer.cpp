// Writing the five lists so that none is ever lost: complete temporary files first, then
// the renames, then the folders flushed. The temporary files carry the process id of the
// copy that writes them, so no two copies ever touch each other's.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "platform/services.h"
#include "scores/list_disk.h"
#include "scores/score_file_format.h"

namespace nimbo::scores {
namespace {

constexpr char kTemporaryEnd[] = ".tmp";
// A name of ours taken by something that is not a file (a folder left behind) is passed
// over for the next one, up to this many.
constexpr int kTemporaryNameTries = 10;

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// "highsc0.dat.4242.tmp", then "highsc0.dat.4242-1.tmp" and on.
std::string TemporaryName(const std::string& target, int attempt) {
  std::string name = target + "." + std::to_string(getpid());
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return name + kTemporaryEnd;
}

// The process id in a temporary name of the given target, or 0 when the name is not one.
pid_t OwnerOfTemporary(const std::string& name, const std::string& target_base) {
  const std::string prefix = target_base + ".";
  const std::size_t end_length = std::strlen(kTemporaryEnd);
  if (name.size() <= prefix.size() + end_length || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - end_length, end_length, kTemporaryEnd) != 0) {
    return 0;
  }
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - end_length);
  const std::size_t dash = middle.find('-');
  const std::string pid_text = middle.substr(0, dash);
  const std::string attempt_text = dash == std::string::npos ? "0" : middle.substr(dash + 1);
  for (const std::string& digits : {pid_text, attempt_text}) {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  }
  return static_cast<pid_t>(std::stol(pid_text));
}

bool ProcessIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// The list as the messages name it: for a link, where it leads too.
std::string Named(const ListTarget& target) {
  if (!target.IsLink()) return Quoted(target.list);
  return Quoted(target.list) + " (a link to " + Quoted(target.target) + ")";
}

// One list on its way: a complete temporary file, or the list itself opened for a
// rewrite in place.
struct PreparedList {
  std::string temporary;  // empty for a rewrite in place
  OpenFile in_place;
};

std::string WriteAll(int descriptor, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return SystemSays();
    if (count == 0) return "the system took no bytes";
    written += static_cast<std::size_t>(count);
  }
  return {};
}

// Makes a new temporary file of ours beside the target. A regular file under our name was
// left by an earlier process with our id, since ours are gone after every save; anything
// else under it is passed over for the next name.
OpenFile CreateTemporary(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    name = TemporaryName(target, attempt);
    struct stat status {};
    if (lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(name.c_str());
    OpenFile file(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file.IsOpen() || errno != EEXIST) return file;
  }
  errno = EEXIST;
  return OpenFile();
}

// A complete temporary file, flushed to the disk, with the old list's permissions.
std::string WriteTemporary(const ListTarget& target, const std::string& bytes, PreparedList& prepared) {
  OpenFile file = CreateTemporary(target.target, prepared.temporary);
  if (!file.IsOpen()) {
    const int why = errno;
    prepared.temporary.clear();
    if (why != EACCES && why != EPERM) {
      return Named(target) + " could not be saved: no new file could be made beside it: " + std::strerror(why);
    }
    // The folder forbids new files (a shared games folder); the list may still be writable.
    prepared.in_place = OpenFile(open(target.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (prepared.in_place.IsOpen()) return {};
    return Named(target) + " could not be saved: no new file could be made beside it (" + std::strerror(why) +
           "), and the list itself cannot be written: " + SystemSays();
  }
  const std::string fault = [&]() -> std::string {
    struct stat old_list {};
    if (stat(target.target.c_str(), &old_list) == 0 && fchmod(file.Descriptor(), old_list.st_mode & 07777) != 0) {
      return "its new copy could not be given the old one's permissions: " + SystemSays();
    }
    if (std::string why = WriteAll(file.Descriptor(), bytes); !why.empty()) return "its new copy could not be written: " + why;
    if (fsync(file.Descriptor()) != 0) return "its new copy could not be flushed to the disk: " + SystemSays();
    if (!file.Close()) return "its new copy could not be closed: " + SystemSays();
    return {};
  }();
  if (fault.empty()) return {};
  file = OpenFile();
  unlink(prepared.temporary.c_str());
  prepared.temporary.clear();
  return Named(target) + ": " + fault;
}

// The rewrite in place: weaker, since a failure part-way leaves the list cut short.
std::string RewriteInPlace(const ListTarget& target, const std::string& bytes, PreparedList& prepared) {
  const int descriptor = prepared.in_place.Descriptor();
  std::string why;
  if (ftruncate(descriptor, 0) != 0) {
    why = "could not be emptied for its rewrite in place: " + SystemSays();
  } else if (std::string fault = WriteAll(descriptor, bytes); !fault.empty()) {
    why = "could not be rewritten in place: " + fault;
  } else if (fsync(descriptor) != 0) {
    why = "could not be flushed to the disk: " + SystemSays();
  } else if (!prepared.in_place.Close()) {
    why = "could not be closed: " + SystemSays();
  }
  return why.empty() ? "" : Named(target) + " " + why;
}

void RemovePrepared(std::array<PreparedList, kScoreFields>& prepared, int first_field) {
  for (int field = first_field; field < kScoreFields; ++field) {
    if (!prepared[field].temporary.empty()) unlink(prepared[field].temporary.c_str());
    prepared[field].temporary.clear();
    prepared[field].in_place = OpenFile();
  }
}

// What the disk holds after the commit stopped at the given list.
std::string StateAfterFailedCommit(int field, bool cut_short) {
  if (field == 0) return cut_short ? "It may now be cut short; the others hold the old times." : "The lists on disk are as they were.";
  if (cut_short) return "The lists before it hold the new times, it may now be cut short, the others hold the old.";
  return "The lists before it hold the new times, the others the old.";
}

// Makes the renames themselves last through a power cut. The new lists are in place
// either way, so a folder that cannot be flushed (some file systems refuse) is a warning.
void FlushFolders(const std::array<ListTarget, kScoreFields>& targets) {
  std::set<std::string> folders;
  for (const ListTarget& target : targets) folders.insert(FolderOf(target.target));
  for (const std::string& folder : folders) {
    OpenFile directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.IsOpen() && fsync(directory.Descriptor()) == 0) continue;
    const std::string why = SystemSays();
    std::error_code unknown;
    const std::string shown = folder == "." ? std::filesystem::current_path(unknown).string() : folder;
    WarnPlayer(Quoted(shown) + ", the folder of the lists, could not be flushed to the disk: " + why +
               ". The new lists are in place, but a power cut soon could still undo them.");
  }
}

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

std::string FindTargets(std::array<ListTarget, kScoreFields>& targets) {
  for (int field = 0; field < kScoreFields; ++field) {
    ListTarget& target = targets[field];
    target.list = target.target = FieldFileName(field);
    struct stat status {};
    if (lstat(target.list.c_str(), &status) != 0) {
      if (errno == ENOENT) return Quoted(target.list) + " was not found";
      return Quoted(target.list) + " could not be examined: " + SystemSays();
    }
    if (!S_ISLNK(status.st_mode)) continue;
    char resolved[PATH_MAX];
    if (realpath(target.list.c_str(), resolved) == nullptr) {
      if (errno == ENOENT) return Quoted(target.list) + " was not found: the link leads nowhere";
      return Quoted(target.list) + ", a link, could not be followed: " + SystemSays();
    }
    target.target = resolved;
  }
  return {};
}

void RemoveStaleTemporaries(const std::array<ListTarget, kScoreFields>& targets, const ListLock& lock) {
  const bool all_stale = lock.MakesTemporariesStale();
  // The lists usually share one folder, which is then read once.
  std::map<std::string, std::vector<std::string>> lists_in_folder;
  for (const ListTarget& target : targets) lists_in_folder[FolderOf(target.target)].push_back(BaseName(target.target));
  for (const auto& [folder, bases] : lists_in_folder) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) continue;
    while (const dirent* entry = readdir(directory)) {
      for (const std::string& base : bases) {
        const pid_t owner = OwnerOfTemporary(entry->d_name, base);
        if (owner <= 0 || (!all_stale && (owner == getpid() || !ProcessIsGone(owner)))) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(path.c_str());
      }
    }
    closedir(directory);
  }
}

std::string WriteLists(const std::array<ListTarget, kScoreFields>& targets,
                       const std::array<std::string, kScoreFields>& bytes) {
  std::array<PreparedList, kScoreFields> prepared;
  for (int field = 0; field < kScoreFields; ++field) {
    const std::string fault = WriteTemporary(targets[field], bytes[field], prepared[field]);
    if (!fault.empty()) {
      RemovePrepared(prepared, 0);
      return fault + ". The lists on disk are as they were.";
    }
  }
  for (int field = 0; field < kScoreFields; ++field) {
    PreparedList& list = prepared[field];
    std::string fault;
    if (!list.temporary.empty() && rename(list.temporary.c_str(), targets[field].target.c_str()) != 0) {
      fault = Named(targets[field]) + ": its new copy could not be renamed into place: " + SystemSays();
    } else if (list.temporary.empty()) {
      fault = RewriteInPlace(targets[field], bytes[field], list);
    }
    if (!fault.empty()) {
      const bool cut_short = list.temporary.empty();
      RemovePrepared(prepared, field);
      return fault + ". " + StateAfterFailedCommit(field, cut_short);
    }
    list.temporary.clear();
  }
  FlushFolders(targets);
  return {};
}

}  // namespace nimbo::scores
