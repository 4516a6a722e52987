// SPDX-License-Identifier: MIT
// The lock of the lists: flock on the folders that hold the lists' real files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <tuple>

#include "platform/services.h"
#include "scores/list_disk.h"

namespace nimbo::scores {
namespace {

// Another copy holds the lists only while it reads or writes a few small files, but it
// may be stopped, slowed by a busy disk or swapped out: a minute is long enough that only
// a copy that will not let go makes a save wait that long.
constexpr std::chrono::milliseconds kUsualLongestWait = std::chrono::seconds(60);
// A wait this long is worth telling, so that a player who looks at the terminal knows why
// the game stands still.
constexpr std::chrono::milliseconds kTellWaitAfter = std::chrono::seconds(2);
// The first looks come quickly, since most holds last a few milliseconds.
constexpr std::chrono::milliseconds kFirstLookAgain = std::chrono::milliseconds(1);
constexpr std::chrono::milliseconds kLongestLookAgain = std::chrono::milliseconds(20);

std::chrono::milliseconds longest_wait = kUsualLongestWait;
bool unlockable_told = false;

void TellUnlockable(const std::string& folder, const std::string& why) {
  if (unlockable_told) return;
  unlockable_told = true;
  WarnPlayer(Quoted(ShownFolder(folder)) + ", the folder of the lists, cannot be locked: " + why +
             ". The best times are saved without the lock, so copies of the game playing there at the same time "
             "may lose each other's times.");
}

struct Folder {
  dev_t device;
  ino_t inode;
  std::string name;
  OpenFile file;
};

// Each folder once, however many lists it holds and by whatever path it is reached.
std::vector<Folder> OpenFolders(const std::vector<ListTarget>& lists) {
  std::vector<Folder> folders;
  std::vector<std::string> names;
  for (const ListTarget& list : lists) {
    const std::string name = FolderOf(list);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    OpenFile file(Uninterrupted([&] { return open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    struct stat status {};
    if (!file.IsOpen() || Uninterrupted([&] { return fstat(file.Descriptor(), &status); }) != 0) {
      // A folder that is gone holds no lists: their absence is what the player hears about.
      if (errno != ENOENT) TellUnlockable(name, SystemSays());
      continue;
    }
    const bool known = std::any_of(folders.begin(), folders.end(), [&](const Folder& folder) {
      return folder.device == status.st_dev && folder.inode == status.st_ino;
    });
    if (!known) folders.push_back({status.st_dev, status.st_ino, name, std::move(file)});
  }
  std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
  return folders;
}

}  // namespace

std::chrono::milliseconds LongestWait() { return longest_wait; }

std::string HeldTooLong() {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(longest_wait.count()) / 1000);
  return std::string("another copy of the game has held the lists for ") + seconds + " s";
}

void ForgetUnlockableFolders() { unlockable_told = false; }

bool ListLocks::Take(const std::vector<ListTarget>& lists) {
  folders_.clear();
  const auto start = std::chrono::steady_clock::now();
  bool wait_told = false;
  auto look_again = kFirstLookAgain;
  for (Folder& folder : OpenFolders(lists)) {
    bool locked = true;
    while (flock(folder.file.Descriptor(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        TellUnlockable(folder.name, SystemSays());
        locked = false;
        break;
      }
      // Told before a wait longer than two seconds ends, however late this look comes.
      const auto waited = std::chrono::steady_clock::now() - start;
      if (!wait_told && waited >= kTellWaitAfter && longest_wait > kTellWaitAfter) {
        WarnPlayer("Another copy of the game is using the best-times lists; waiting for it.");
        wait_told = true;
      }
      if (waited >= longest_wait) {
        folders_.clear();
        return false;
      }
      std::this_thread::sleep_for(look_again);
      look_again = std::min(2 * look_again, kLongestLookAgain);
    }
    if (locked) folders_.push_back(std::move(folder.file));
  }
  return true;
}

}  // namespace nimbo::scores

namespace nimbo {

void SetListWaitLimit(double seconds) {
  scores::longest_wait = std::chrono::milliseconds(std::max(0L, std::lround(seconds * 1000)));
}

}  // namespace nimbo
