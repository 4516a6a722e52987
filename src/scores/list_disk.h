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

#include "platform/services.h"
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
// The folder of a path: "." for a bare name.
std::string PathFolder(const std::string& path);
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
// Why the last lock of the lists could not be had: held too long, the player stopped
// waiting, or the game was asked to leave meanwhile.
std::string WhyNotLocked();
// A new load or save starts: until a wait of its own ends, a lock not had was held too long.
void ForgetLastWait();
// The player stopped a wait of the machine's hold of the storage (the page's Esc).
void NotePlayerStoppedWaiting();

struct Lockable;

// The lock of the lists: flock on each folder that holds a list's real file, the folder
// itself opened for reading. Every copy of the game finds it, wherever it plays and
// through whatever links, and there is no lock file to own, to lose or to delete. The
// system lets the locks go with their process, so a killed copy never leaves them held.
// While the previous version's lock file "highsc.lock" is there, in the working folder
// or beside the lists, it is locked too, so that an older copy and this one take turns.
// The lists' own files are locked as well: a folder that may be written but not read
// (mode 0333) cannot be opened to be locked, and its lists then carry the lock.
class ListLocks {
 public:
  // Locks the lock files, the folders of the lists and the lists' files, one after
  // another in the same order every time, so that two copies never wait for each other
  // in a circle. Waits while another copy holds one, says so on the terminal after two
  // seconds, and gives up after LongestWait: false then, and nothing is held. A folder
  // that cannot be locked, and whose lists cannot be locked either, is said so once a
  // run (on the terminal, and in the window at the next save) and passed over.
  bool Take(const std::vector<ListTarget>& lists);

 private:
  // One wait for the lists, over all the locks it takes, shown in the window while it lasts.
  class Waiting {
   public:
    Waiting();
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    // Waits a moment before the next look at the lock another copy holds; false when the
    // wait has run out, the player stopped it with Esc or asked to leave.
    bool Again(const Lockable& held);

   private:
    void Show(const Lockable& held);

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds look_again_{1};  // most holds last a few milliseconds
    bool told_ = false;
    // The save on leaving that a request to leave makes waits only briefly.
    bool leaving_from_the_start_;
    bool shown_ = false;
    PictureBlock covered_;
    int cursor_row_ = 1, cursor_column_ = 1, colour_ = 15;
  };
  bool LockOrWait(Lockable& lockable, Waiting& waiting, std::string& unlockable);
  bool Fail();

  std::vector<OpenFile> held_;
};

// Makes the next folder that cannot be locked be told again: a new run starts.
void ForgetUnlockableFolders();
// What was told of a folder that cannot be locked, once, for the window; empty after.
std::string TakeUnlockableNotice();

// ---- The writing --------------------------------------------------------------------

// A list's temporary name for this process: "highsc0.dat.4242.tmp", then
// "highsc0.dat.4242-1.tmp" and on for the next attempts. The launcher names the copies it
// seeds the same way, so that the same clean-up finds them.
std::string TemporaryName(const std::string& target, int attempt);

// Removes the temporary files left by copies of the game (or launchers) that are gone, or
// all of them when the machine's hold of the storage says that none is in use. Only
// regular files are removed; a folder or anything else in a temporary file's place stays.
void RemoveStaleTemporaries(const std::vector<ListTarget>& lists, bool all_stale);
// The same for the lists of these names in one folder.
void RemoveStaleTemporariesIn(const std::string& folder, const std::vector<std::string>& bases, bool all_stale);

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

}  // namespace nimbo::scores
