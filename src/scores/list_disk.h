// What the loading and the saving of the lists share: an open file that closes itself,
// the lock of the lists' folder and the safe writing of all five lists. Internal to the
// best times.
#pragma once

#include <array>
#include <string>
#include <utility>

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
  // Closes now, so that what the system says about it can be heard.
  bool Close() { return close(std::exchange(descriptor_, -1)) == 0; }

 private:
  int descriptor_;
};

// The lock file beside the lists. Every copy of the game takes it before it reads or
// writes the lists, so that two copies in one folder never meet halfway.
inline constexpr char kLockFileName[] = "highsc.lock";

// An exclusive lock on the lists' folder, held until it goes out of scope; the system
// lets it go with its process, so a killed copy never leaves the folder locked. It holds
// the machine's storage of the lists first, for copies the lock file cannot reach.
class ListLock {
 public:
  // Waits a few seconds at most; empty when the lock is held, otherwise why not.
  std::string Take();
  // Makes the lists just written last, before the save counts as done.
  void KeepWritten() { storage_.Keep(); }
  // No other copy can be writing, so every temporary file beside the lists is a leftover.
  bool MakesTemporariesStale() const { return storage_.MakesTemporariesStale(); }

 private:
  StorageHold storage_;
  OpenFile file_;  // let go before the storage
};

// Each list as it is written: its name in the working directory and the file that
// receives the new bytes, which for a symbolic link is the link's final target.
struct ListTarget {
  std::string list;
  std::string target;
  bool IsLink() const { return target != list; }
};

// Where each of the five lists is written; a fault when a link leads nowhere.
std::string FindTargets(std::array<ListTarget, kScoreFields>& targets);

// Removes the temporary files left by copies of the game that are gone, or all of them
// when the lock says that none is in use. Only regular files are removed; a folder or
// anything else in a temporary file's place stays.
void RemoveStaleTemporaries(const std::array<ListTarget, kScoreFields>& targets, const ListLock& lock);

// Writes the five lists: each to a temporary file beside its target, flushed, and only
// when all five are complete renamed over the old ones. A list whose folder forbids new
// files but which can be written itself is rewritten in place. Empty on success; the
// fault says what is on the disk now.
std::string WriteLists(const std::array<ListTarget, kScoreFields>& targets,
                       const std::array<std::string, kScoreFields>& bytes);

}  // namespace nimbo::scores
