// SPDX-License-Identifier: MIT
// The game's own way with files, shared by the best-times lists and the settings: a file
// that closes itself, calls taken up again after a signal, the system's words for a
// failure, writing and reading all of a file, and the replacing write that leaves the old
// file or the new one after a crash, never a torn one.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace nimbo::files {

// A name as the messages show it, in double quotes; a path may be given as it is.
std::string Quoted(const std::string& name);
// What the system said about the call that just failed.
std::string SystemSays();
// What stands where a file should be, when it is not one: "a folder", "a FIFO" ...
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

// Opens a file to be read, without blocking, so that a FIFO standing in its place cannot
// hold the game for ever. When it cannot be opened, errno says why.
OpenFile OpenToRead(const std::string& path);

// Fills in the open file's status: empty then, otherwise "could not be examined: " and
// the system's words, to follow the file's name.
std::string Examine(const OpenFile& file, struct stat& status);

enum class ReadEnd { kWhole, kFailed, kTooLarge };
// Reads the file to its end into bytes. kFailed leaves errno set; kTooLarge comes as soon
// as more than `most` bytes have been read.
ReadEnd ReadToEnd(const OpenFile& file, std::size_t most, std::string& bytes);

// Empty when all bytes were written; otherwise the system's words, and errno stays set.
std::string WriteAll(int descriptor, const std::string& bytes);

// ---- The replacing write ----------------------------------------------------------

// A file's temporary name for this process: "highsc0.dat.4242.tmp", then
// "highsc0.dat.4242-1.tmp" and on for the next attempts. The process id keeps the
// temporaries of two copies of the game apart, and tells which were left by copies that
// are gone.
std::string TemporaryName(const std::string& target, int attempt);

// Removes the temporary files of these file names in one folder left by processes that
// are gone, or all of them when all_stale says that none is in use. Only regular files
// are removed; a folder or anything else in a temporary file's place stays.
void RemoveStaleTemporariesIn(const std::string& folder, const std::vector<std::string>& bases, bool all_stale);
// The same for every file name that `ours` takes: the folder is read once whatever the names.
void RemoveStaleTemporariesIn(const std::string& folder, const std::function<bool(const std::string&)>& ours,
                              bool all_stale);

// Makes a new temporary file of ours beside the target (O_EXCL), its name in `name`.
// When none can be made, errno says why.
OpenFile CreateTemporary(const std::string& target, std::string& name);

// Gives the temporary file the target's permissions (when the target is there), writes
// the bytes, flushes and closes it. Empty when it is complete; otherwise "its new copy
// could not be ...: " and the system's words, with the system's error number in why.
std::string CompleteTemporary(OpenFile& file, const std::string& target, const std::string& bytes, int& why);

// Flushes a folder, so that a rename into it lasts through a power cut; false, with errno
// set, where the folder cannot be opened or the file system refuses.
bool FlushFolder(const std::string& folder);

// The folder of a path: "." for a bare name.
std::string PathFolder(const std::string& path);

// Replaces the file by one that holds the bytes: a complete temporary beside it with its
// permissions, flushed, renamed over it, and the folder flushed. A crash at any step
// leaves the old file or the new one. Empty when the new file is in place, otherwise why
// not ("its new copy could not be ...") and the old file is as it was. A folder that
// cannot be flushed is no failure: some file systems refuse, and the new file is in place.
std::string ReplaceFile(const std::string& target, const std::string& bytes);

}  // namespace nimbo::files
