// SPDX-License-Identifier: MIT
// What the loading and the saving of the lists share: where each list really lies, the
// locks of the folders that hold them and the safe writing of a list. Internal to the
// best times.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"
#include "platform/services.h"
#include "scores/high_scores.h"

namespace nimbo::scores {

// The file library's pieces, by the names the lists' code has always used.
using files::KindOf;
using files::OpenFile;
using files::PathFolder;
using files::Quoted;
using files::RemoveStaleTemporariesIn;
using files::SystemSays;
using files::TemporaryName;
using files::Uninterrupted;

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

// The whole hold of the lists for one load, look or save, taken in its one order: the
// machine's hold of the storage first (what other copies saved is in the lists then),
// then the lists looked for, then the locks of the lists found. Let go, locks first, when
// it goes out of scope.
class ListsHold {
 public:
  // find looks for the lists to hold; it runs only once the storage is held. False when
  // another copy held the storage or a lock too long, or the player stopped the wait
  // (WhyNotLocked says which); nothing is held then. No list found locks nothing.
  bool Take(const std::function<std::vector<ListTarget>()>& find);
  bool StorageHeld() const { return storage_.Held(); }
  // The lists found, held once Take has said so.
  const std::vector<ListTarget>& Lists() const { return lists_; }
  // Removes what killed copies left beside the lists held (RemoveStaleTemporaries).
  void RemoveStaleTemporaries() const;
  // Makes what was written under the hold last.
  void Keep() { storage_.Keep(); }

 private:
  StorageHold storage_;
  ListLocks locks_;
  std::vector<ListTarget> lists_;
};

// Makes the next folder that cannot be locked be told again: a new run starts.
void ForgetUnlockableFolders();
// What was told of a folder that cannot be locked, once, for the window; empty after.
std::string TakeUnlockableNotice();

// ---- The writing --------------------------------------------------------------------

// A list's temporary file is named by files::TemporaryName, "highsc0.dat.4242.tmp". The
// launcher names the copies it seeds the same way, so that the same clean-up finds them.

// Removes the temporary files left by copies of the game (or launchers) that are gone, or
// all of them when the machine's hold of the storage says that none is in use, in every
// folder that holds a list (files::RemoveStaleTemporariesIn).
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
