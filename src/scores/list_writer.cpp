// SPDX-License-Identifier: MIT
// Writing the lists so that none is ever lost: complete temporary files first, then the
// renames, then the folders flushed; or, where a new file cannot take a list's place, the
// list rewritten in place in one write. The temporary files carry the process id of the
// copy that writes them, so no two copies ever touch each other's.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

constexpr char kAsItWas[] = ". The list on disk is as it was.";

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The new file cannot take the list's place, but the list itself may still be writable:
// a folder where the player may not make files (a shared games folder), a disk without a
// free inode or block, a sticky folder where another player's list may not be replaced.
bool NoRoomForNewFile(int why) { return why == EACCES || why == EPERM || why == ENOSPC || why == EDQUOT; }

// One list on its way: a complete temporary file, the list itself opened for a rewrite
// in place, or why neither could be had.
struct PreparedList {
  std::string temporary;
  OpenFile in_place;
  std::string fault;
};

// Opens the list itself for its rewrite in place, since no new file can take its place.
void OpenInPlace(const ListTarget& target, const std::string& why_no_new_file, PreparedList& prepared) {
  prepared.in_place = OpenFile(Uninterrupted([&] { return open(target.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW); }));
  if (prepared.in_place.IsOpen()) return;
  prepared.fault = Named(target) + " could not be saved: " + why_no_new_file +
                   ", and the list itself cannot be written: " + SystemSays();
}

// A complete temporary file, flushed to the disk, with the old list's permissions; or the
// list opened for a rewrite in place when there is no room for a new file.
PreparedList Prepare(const ListWrite& list) {
  const ListTarget& target = list.target;
  PreparedList prepared;
  OpenFile file = files::CreateTemporary(target.target, prepared.temporary);
  if (!file.IsOpen()) {
    const int why = errno;
    prepared.temporary.clear();
    const std::string no_new_file = std::string("no new file could be made beside it") +
                                    (NoRoomForNewFile(why) ? " (" : ": ") + std::strerror(why);
    if (!NoRoomForNewFile(why)) {
      prepared.fault = Named(target) + " could not be saved: " + no_new_file;
    } else {
      OpenInPlace(target, no_new_file + ")", prepared);
    }
    return prepared;
  }
  int why = 0;
  const std::string fault = files::CompleteTemporary(file, target.target, list.new_bytes, why);
  if (fault.empty()) return prepared;
  file = OpenFile();
  unlink(prepared.temporary.c_str());
  prepared.temporary.clear();
  if (why == ENOSPC || why == EDQUOT) {
    OpenInPlace(target, std::string("its new copy found no room on the disk (") + std::strerror(why) + ")", prepared);
  } else {
    prepared.fault = Named(target) + ": " + fault;
  }
  return prepared;
}

// Puts the old bytes back over the first bytes of the file that a write cut short took.
bool PutBack(int descriptor, const std::string& old_bytes, std::size_t taken) {
  const std::size_t back = std::min(taken, old_bytes.size());
  if (Uninterrupted([&] { return pwrite(descriptor, old_bytes.data(), back, 0); }) != static_cast<ssize_t>(back)) {
    return false;
  }
  return taken <= old_bytes.size() ||
         Uninterrupted([&] { return ftruncate(descriptor, static_cast<off_t>(old_bytes.size())); }) == 0;
}

// The rewrite in place: the whole new list over the old one in one write, and only then
// the file cut to the new list's length. A kill, a crash or a full disk at any step
// leaves the old list, or the new one, or the new one followed by the old one's last
// bytes, which the loader never reads: it takes the first twenty items, and the new list
// has all twenty. Should the write take only part of the list (a file size limit), the
// old bytes go back at once, so the list is never mixed.
WriteOutcome RewriteInPlace(const ListWrite& list, PreparedList& prepared) {
  const int descriptor = prepared.in_place.Descriptor();
  const std::string& bytes = list.new_bytes;
  const std::string named = Named(list.target);
  const ssize_t count = Uninterrupted([&] { return pwrite(descriptor, bytes.data(), bytes.size(), 0); });
  if (count < 0) return {false, named + " could not be rewritten in place: " + SystemSays() + kAsItWas};
  if (static_cast<std::size_t>(count) < bytes.size()) {
    const std::string took = "the disk took only " + std::to_string(count) + " of its " + std::to_string(bytes.size()) + " bytes";
    if (PutBack(descriptor, list.old_bytes, static_cast<std::size_t>(count))) {
      return {false, named + " could not be rewritten in place: " + took + kAsItWas};
    }
    return {false, named + " could not be rewritten in place: " + took + ", and its old bytes could not be put back: " +
                       SystemSays() + ". It may now be mixed."};
  }
  if (Uninterrupted([&] { return ftruncate(descriptor, static_cast<off_t>(bytes.size())); }) != 0) {
    WarnPlayer(named + " holds the new times, but the old bytes after them could not be cut off: " + SystemSays() +
               ". The game reads the new times only.");
  }
  if (Uninterrupted([&] { return fsync(descriptor); }) != 0 || !prepared.in_place.Close()) {
    WarnPlayer(named + " holds the new times, but could not be flushed to the disk: " + SystemSays() +
               ". A power cut soon could still undo them.");
  }
  return {true, {}};
}

// Puts the prepared list in its place: the rename of the new copy, or where the folder
// refuses to replace the list (sticky, and the list another player's), the rewrite in place.
WriteOutcome Commit(const ListWrite& list, PreparedList& prepared, bool& renamed) {
  renamed = false;
  if (!prepared.temporary.empty()) {
    const std::string& target = list.target.target;
    if (Uninterrupted([&] { return rename(prepared.temporary.c_str(), target.c_str()); }) == 0) {
      renamed = true;
      return {true, {}};
    }
    const int why = errno;
    unlink(prepared.temporary.c_str());
    if (why != EPERM && why != EACCES) {
      return {false, Named(list.target) + ": its new copy could not be renamed into place: " + std::strerror(why) + kAsItWas};
    }
    OpenInPlace(list.target, std::string("its new copy may not take its place (") + std::strerror(why) + ")", prepared);
    if (!prepared.fault.empty()) return {false, prepared.fault + kAsItWas};
  }
  return RewriteInPlace(list, prepared);
}

// Makes the renames themselves last through a power cut. The new lists are in place
// either way, so a folder that cannot be flushed (some file systems refuse) is a warning.
void FlushFolders(const std::set<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (files::FlushFolder(folder)) continue;
    const std::string why = SystemSays();
    WarnPlayer(Quoted(ShownFolder(folder)) + ", the folder of the lists, could not be flushed to the disk: " + why +
               ". The new lists are in place, but a power cut soon could still undo them.");
  }
}

}  // namespace

std::string FindTarget(int field, ListTarget& target) {
  target.field = field;
  target.list = target.target = FieldFileName(field);
  struct stat status {};
  if (Uninterrupted([&] { return lstat(target.list.c_str(), &status); }) != 0) {
    if (errno == ENOENT) return Quoted(target.list) + " was not found";
    return Quoted(target.list) + " could not be examined: " + SystemSays();
  }
  if (!S_ISLNK(status.st_mode)) return {};
  char resolved[PATH_MAX];
  if (realpath(target.list.c_str(), resolved) == nullptr) {
    if (errno == ENOENT) return Quoted(target.list) + " was not found: the link leads nowhere";
    return Quoted(target.list) + ", a link, could not be followed: " + SystemSays();
  }
  target.target = resolved;
  return {};
}

std::string FolderOf(const ListTarget& target) { return PathFolder(target.target); }

std::string ShownFolder(const std::string& folder) {
  std::error_code unknown;
  return folder == "." ? std::filesystem::current_path(unknown).string() : folder;
}

std::string Named(const ListTarget& target) {
  if (!target.IsLink()) return Quoted(target.list);
  return Quoted(target.list) + " (a link to " + Quoted(target.target) + ")";
}

void RemoveStaleTemporaries(const std::vector<ListTarget>& lists, bool all_stale) {
  // The lists usually share one folder, which is then read once.
  std::map<std::string, std::vector<std::string>> lists_in_folder;
  for (const ListTarget& target : lists) lists_in_folder[FolderOf(target)].push_back(BaseName(target.target));
  for (const auto& [folder, bases] : lists_in_folder) RemoveStaleTemporariesIn(folder, bases, all_stale);
}

std::vector<WriteOutcome> WriteLists(const std::vector<ListWrite>& lists) {
  std::vector<PreparedList> prepared;
  for (const ListWrite& list : lists) prepared.push_back(Prepare(list));
  std::vector<WriteOutcome> outcomes(lists.size());
  std::set<std::string> renamed_into;
  for (std::size_t index = 0; index < lists.size(); ++index) {
    if (!prepared[index].fault.empty()) {
      outcomes[index].fault = prepared[index].fault + kAsItWas;
      continue;
    }
    bool renamed = false;
    outcomes[index] = Commit(lists[index], prepared[index], renamed);
    if (renamed) renamed_into.insert(FolderOf(lists[index].target));
  }
  FlushFolders(renamed_into);
  return outcomes;
}

std::string WriteFileLikeAList(const std::string& path, const std::string& bytes) {
  return WriteLists({ListWrite{ListTarget{-1, path, path}, {}, bytes}}).front().fault;
}

}  // namespace nimbo::scores
