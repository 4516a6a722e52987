// SPDX-License-Identifier: MIT
// What the loading and the saving of the lists share: an open file that closes itself,
// where each list really lies, the locks of the folders that hold them and the safe
// writing of a list. Internal to the best times.
#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "scores/high_scores.h"

namespace nimbo::scores {

std::string Quoted(const std::string& name);
// What the system said about the call that just failed.
std::string SystemSays();
// What stands where a list should be, when it is not a file: "a folder", "a FIFO" ...
std::string KindOf(mode_t mode);

// Runs a call of the system again for as long as a signal interrupts it.
template <typename Call>
auto Uninterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// Closes the file when it goes out of scope, unless Close was asked first.
class OpenFile {
 public:
  explicit OpenFile(int descriptor = -1) : descriptor_(descriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile(OpenFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~OpenFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  int Descriptor() const { return descriptor_; }
  bool IsOpen() const { return descriptor_ >= 0; }
  // Closes now, so that what the system says about it can be heard. A close interrupted
  // by a signal has closed the file all the same.
  bool Close() { return close(std::exchange(descriptor_, -1)) == 0 || errno == EINTR; }

 private:
  int descriptor_;
};

// One list as it is read and written: its field, its name in the working directory and
// its real file, which for a symbolic link is the link's final target.
struct ListTarget {
  int field = 0;
  std::string list;
  std::string target;
  bool IsLink() const { return target != list; }
};

// Where the field's list really lies; a fault when it is missing or its link leads nowhere.
std::string FindTarget(int field, ListTarget& target);

// The folder that holds the list's real file: "." for a list that is no link.
std::string FolderOf(const ListTarget& target);
// A folder as the player is told of it: the working folder by its whole name.
std::string ShownFolder(const std::string& folder);

// The list as the messages name it: for a link, where it leads too.
std::string Named(const ListTarget& target);

// ---- The locks ----------------------------------------------------------------------

// How long a start or a save waits while another copy of the game holds the lists, and
// its words for the player: "another copy of the game has held the lists for 60 s".
// The machine's hold of the storage waits as long.
std::chrono::milliseconds LongestWait();
std::string HeldTooLong();

// The lock of the lists: flock on each folder that holds a list's real file, the folder
// itself opened for reading. Every copy of the game finds it, wherever it plays and
// through whatever links, and there is no lock file to own, to lose or to delete. The
// system lets the locks go with their process, so a killed copy never leaves them held.
class ListLocks {
 public:
  // Locks the folders of the lists, one after another in the order of their device and
  // inode numbers, so that two copies never wait for each other in a circle. Waits while
  // another copy holds one, says so on the terminal after two seconds, and gives up after
  // LongestWait: false then, and nothing is held. A folder whose file system cannot be
  // locked is said so once a run and passed over.
  bool Take(const std::vector<ListTarget>& lists);

 private:
  std::vector<OpenFile> folders_;
};

// Makes the next folder that cannot be locked be told again: a new run starts.
void ForgetUnlockableFolders();

// ---- The writing --------------------------------------------------------------------

// Removes the temporary files left by copies of the game that are gone, or all of them
// when the machine's hold of the storage says that none is in use. Only regular files
// are removed; a folder or anything else in a temporary file's place stays.
void RemoveStaleTemporaries(const std::vector<ListTarget>& lists, bool all_stale);

// One list to save: where it lies, its bytes as read under the lock and its new bytes.
struct ListWrite {
  ListTarget target;
  std::string old_bytes;
  std::string new_bytes;
};

// What became of one list: whether it holds the new times now, and if something went
// wrong, the sentences that say what and what the list holds.
struct WriteOutcome {
  bool written = false;
  std::string fault;
};

// Writes the lists: each to a temporary file beside its real file, flushed, and only when
// all are complete renamed over the old ones. Where a new file cannot take a list's place
// (no permission, no inode or no space for it, a rename refused in a sticky folder) the
// list is rewritten in place instead, which also leaves it whole, old or new. Each list
// stands on its own: one that fails does not stop the others.
std::vector<WriteOutcome> WriteLists(const std::vector<ListWrite>& lists);

// Writes another file of the game's beside the lists (a daily game's record) as safely as
// a list: empty when it is on disk, otherwise why not.
std::string WriteFileLikeAList(const std::string& path, const std::string& bytes);

}  // namespace nimbo::scores
