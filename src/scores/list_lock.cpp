// SPDX-License-Identifier: MIT
// The lock of the lists: flock on the folders that hold the lists' real files, on the
// lists' files themselves, on an older version's lock file, and through the other views
// of them that a FUSE file system shows; and the wait for another copy that holds them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/services.h"
#include "scores/list_disk.h"

namespace nimbo::scores {

// A file or folder to lock, known by its device and inode whatever path reached it.
struct Lockable {
  dev_t device;
  ino_t inode;
  std::string name;
  OpenFile file;
};

namespace {

// Another copy holds the lists only while it reads or writes a few small files, but it
// may be stopped, slowed by a busy disk or swapped out: a minute is long enough that only
// a copy that will not let go makes a save wait that long.
constexpr std::chrono::milliseconds kUsualLongestWait = std::chrono::seconds(60);
// A wait this long is worth telling, so that a player who looks at the terminal knows why
// the game stands still.
constexpr std::chrono::milliseconds kTellWaitAfter = std::chrono::seconds(2);
constexpr std::chrono::milliseconds kLongestLookAgain = std::chrono::milliseconds(20);

// The save on leaving that a request to leave makes (a closed window, a logout) waits
// this long at most: a session gives a leaving program only a few seconds.
constexpr std::chrono::milliseconds kLongestWaitWhenLeaving = std::chrono::milliseconds(500);
// A wait shorter than this is not worth showing: it would only flicker.
constexpr std::chrono::milliseconds kShowWaitAfter = std::chrono::milliseconds(300);
// The wait is shown on the last five rows, in the colour of the game's hints.
constexpr int kWaitRow = 21;
constexpr int kWaitTop = (kWaitRow - 1) * 8;
constexpr int kWaitColour = 14;

std::chrono::milliseconds longest_wait = kUsualLongestWait;

enum class WaitEnd { TooLong, PlayerStopped, Leaving };
WaitEnd last_wait_end = WaitEnd::TooLong;

// The lines of one of the system's tables (/proc/locks, /proc/self/mountinfo), each cut
// into its words. Read with the game's own file reading rather than a C++ stream: the first
// stream starts the C++ library's locales, which then hold their memory for the rest of the
// game, for two tables of plain words.
std::vector<std::vector<std::string>> TableLines(const char* path) {
  // A table larger than this is read as far as this.
  constexpr std::size_t kLargestTable = 16 << 20;
  std::vector<std::vector<std::string>> lines;
  const OpenFile file = files::OpenToRead(path);
  std::string bytes;
  if (!file.IsOpen() || files::ReadToEnd(file, kLargestTable, bytes) == files::ReadEnd::kFailed) return lines;
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = std::min(bytes.find_first_of(" \t\n", at), bytes.size());
    if (end > at) words.push_back(bytes.substr(at, end - at));
    if (end < bytes.size() && bytes[end] == '\n') lines.push_back(std::exchange(words, {}));
    at = end + 1;
  }
  if (!words.empty()) lines.push_back(std::move(words));
  return lines;
}

// The process that holds the lock on the file, as the system lists its locks; 0 when it
// cannot be told.
pid_t HolderOf(const Lockable& held) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(held.device), minor(held.device),
                static_cast<unsigned long>(held.inode));
  for (const std::vector<std::string>& words : TableLines("/proc/locks")) {
    // A line "->" is a process that waits for the lock, not its holder.
    if (words.size() < 6 || words[1] == "->") continue;
    const std::string& kind = words[1];
    const std::string& access = words[3];
    const std::string& pid = words[4];
    const std::string& file = words[5];
    if (kind == "FLOCK" && access == "WRITE" && file == wanted) return static_cast<pid_t>(std::atol(pid.c_str()));
  }
  return 0;
}

constexpr char kOldLockFileName[] = "highsc.lock";
bool unlockable_told = false;
// The same words for the window, until the next save takes them.
std::string unlockable_notice;

void TellUnlockable(const std::string& folder, const std::string& why) {
  if (unlockable_told) return;
  unlockable_told = true;
  unlockable_notice = Quoted(ShownFolder(folder)) + ", the folder of the lists, cannot be locked: " + why +
                      ". The best times are saved without the lock, so copies of the game playing there at the "
                      "same time may lose each other's times.";
  WarnPlayer(unlockable_notice);
}

bool Known(const std::vector<Lockable>& known, const Lockable& lockable) {
  return std::any_of(known.begin(), known.end(), [&](const Lockable& other) {
    return other.device == lockable.device && other.inode == lockable.inode;
  });
}

void SortByIdentity(std::vector<Lockable>& lockables) {
  std::sort(lockables.begin(), lockables.end(), [](const Lockable& a, const Lockable& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
}

// The working folder and the folders of the lists' real files, each name once.
std::vector<std::string> FolderNames(const std::vector<ListTarget>& lists, bool working_folder_too) {
  std::vector<std::string> names;
  if (working_folder_too) names.push_back(".");
  for (const ListTarget& list : lists) {
    const std::string name = FolderOf(list);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// A view of a folder in another place, which a FUSE file system such as bindfs shows: a
// lock taken through the view is not seen beneath it, nor the other way round.
struct FolderView {
  std::string mount_point;
  std::string source;
};

// A path as the system's table of mounts writes it, with blanks and the like in octal.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && at + 3 < field.size() && field.find_first_not_of("01234567", at + 1) > at + 3) {
      text += static_cast<char>(std::stoi(field.substr(at + 1, 3), nullptr, 8));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

// The FUSE file systems that show a folder of this machine elsewhere.
std::vector<FolderView> FolderViews() {
  std::vector<FolderView> views;
  for (const std::vector<std::string>& fields : TableLines("/proc/self/mountinfo")) {
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3) continue;
    const std::string& type = *(dash + 1);
    const std::string source = Unescaped(*(dash + 2));
    if (type.rfind("fuse", 0) == 0 && !source.empty() && source[0] == '/') views.push_back({Unescaped(fields[4]), source});
  }
  return views;
}

// The same folder as other views show it: through a view of it, or beneath one.
std::vector<std::string> OtherViewsOf(const std::string& folder, const std::vector<FolderView>& views) {
  std::vector<std::string> others;
  char real[PATH_MAX];
  if (views.empty() || realpath(folder.c_str(), real) == nullptr) return others;
  const std::string path = real;
  for (const FolderView& view : views) {
    for (const auto& [from, to] : {std::pair{view.mount_point, view.source}, std::pair{view.source, view.mount_point}}) {
      if (path == from || path.starts_with(from + "/")) others.push_back(to + path.substr(from.size()));
    }
  }
  return others;
}

// Opens the path for locking; nothing when it cannot be opened or is not what it should be.
bool OpenLockable(const std::string& name, int flags, bool folder, Lockable& lockable) {
  OpenFile file(Uninterrupted([&] { return open(name.c_str(), flags | O_CLOEXEC); }));
  struct stat status {};
  if (!file.IsOpen() || Uninterrupted([&] { return fstat(file.Descriptor(), &status); }) != 0) return false;
  if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
    errno = 0;
    return false;
  }
  lockable = {status.st_dev, status.st_ino, name, std::move(file)};
  return true;
}

// The file or folder as other views show it, each known by the same inode number, which
// such a view passes through: a view that shows other numbers cannot be told for one.
void AddOtherViews(ino_t inode, const std::string& folder, const std::string& base, int flags,
                   const std::vector<FolderView>& views, std::vector<Lockable>& lockables) {
  for (const std::string& other_folder : OtherViewsOf(folder, views)) {
    Lockable other;
    if (!OpenLockable(base.empty() ? other_folder : other_folder + "/" + base, flags, base.empty(), other) ||
        other.inode != inode || Known(lockables, other)) {
      continue;
    }
    lockables.push_back(std::move(other));
  }
}

// Each folder once, however many lists it holds and by whatever path it is reached, and
// as other views show it. A folder that cannot be opened (one that may be written but not
// read, mode 0333) is noted with why: its lists' own files may still carry the lock.
std::vector<Lockable> OpenFolders(const std::vector<ListTarget>& lists, std::vector<std::pair<std::string, std::string>>& unopened) {
  std::vector<Lockable> folders;
  const std::vector<FolderView> views = FolderViews();
  for (const std::string& name : FolderNames(lists, false)) {
    Lockable folder;
    if (!OpenLockable(name, O_RDONLY | O_DIRECTORY, true, folder)) {
      // A folder that is gone holds no lists: their absence is what the player hears about.
      if (errno != ENOENT) unopened.emplace_back(name, SystemSays());
      continue;
    }
    if (Known(folders, folder)) continue;
    const ino_t inode = folder.inode;
    folders.push_back(std::move(folder));
    AddOtherViews(inode, name, "", O_RDONLY | O_DIRECTORY, views, folders);
  }
  SortByIdentity(folders);
  return folders;
}

// The lists' real files themselves, opened for reading without blocking, and as other
// views show them. The lock of a file holds only while no new file has taken its name,
// which the taking looks at once all are held. A list that cannot be opened for another
// reason than its absence leaves its folder unprotected, unless the folder is locked.
std::vector<Lockable> OpenListFiles(const std::vector<ListTarget>& lists, std::set<std::string>& unprotected) {
  std::vector<Lockable> files;
  const std::vector<FolderView> views = FolderViews();
  for (const ListTarget& list : lists) {
    Lockable file;
    if (!OpenLockable(list.target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, false, file)) {
      if (errno != ENOENT && errno != 0) unprotected.insert(FolderOf(list));
      continue;
    }
    if (Known(files, file)) continue;
    const ino_t inode = file.inode;
    files.push_back(std::move(file));
    AddOtherViews(inode, FolderOf(list), std::filesystem::path(list.target).filename().string(),
                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW, views, files);
  }
  SortByIdentity(files);
  return files;
}

// The lock files of the previous version of the game, which took turns through a file
// "highsc.lock" in the folder it played in, made at its start. While one is there, an
// older copy may be playing beside this one (during an update), so it is locked too.
std::vector<Lockable> OpenOldLockFiles(const std::vector<ListTarget>& lists) {
  std::vector<Lockable> lock_files;
  for (const std::string& folder : FolderNames(lists, true)) {
    const std::string name = folder == "." ? kOldLockFileName : folder + "/" + kOldLockFileName;
    Lockable lock_file;
    if (OpenLockable(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, false, lock_file) && !Known(lock_files, lock_file)) {
      lock_files.push_back(std::move(lock_file));
    }
  }
  SortByIdentity(lock_files);
  return lock_files;
}

bool SameFiles(const std::vector<Lockable>& a, const std::vector<Lockable>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Lockable& x, const Lockable& y) {
    return x.device == y.device && x.inode == y.inode;
  });
}

}  // namespace

// Told before a wait longer than two seconds ends, however late a look comes; shown in
// the window once it lasts longer than a glance. The window is looked after between the
// looks, and a request to leave is held back meanwhile: it ends the wait, and is carried
// out once the save that waited has given up, never in the middle of it.
bool ListLocks::Waiting::Again(const Lockable& held) {
  const auto waited = std::chrono::steady_clock::now() - start_;
  if (!told_ && waited >= kTellWaitAfter && longest_wait > kTellWaitAfter) {
    WarnPlayer("Another copy of the game is using the best-times lists; waiting for it.");
    told_ = true;
  }
  if (leaving_from_the_start_ && waited >= std::min(longest_wait, kLongestWaitWhenLeaving)) {
    last_wait_end = WaitEnd::Leaving;
    return false;
  }
  if (waited >= longest_wait) {
    last_wait_end = WaitEnd::TooLong;
    return false;
  }
  if (!shown_ && waited >= kShowWaitAfter) Show(held);
  std::this_thread::sleep_for(look_again_);
  look_again_ = std::min(2 * look_again_, kLongestLookAgain);
  const LeaveHeldBack held_back;
  Pause(0);
  if (!leaving_from_the_start_ && LeaveAsked()) {
    last_wait_end = WaitEnd::Leaving;
    return false;
  }
  if (shown_ && PollKey() == kKeyEscape) {
    last_wait_end = WaitEnd::PlayerStopped;
    return false;
  }
  return true;
}

ListLocks::Waiting::Waiting() : leaving_from_the_start_(LeaveAsked()) {}

// The wait in the game's own text at the foot of the screen, which it covers until the
// wait ends.
void ListLocks::Waiting::Show(const Lockable& held) {
  shown_ = true;
  covered_ = CaptureBlock(0, kWaitTop, kScreenWidth - 1, kScreenHeight - 1);
  cursor_row_ = CursorRow();
  cursor_column_ = CursorColumn();
  colour_ = TextColour();
  FillBox(0, kWaitTop, kScreenWidth - 1, kScreenHeight - 1, 0);
  SetTextColour(kWaitColour);
  const pid_t holder = HolderOf(held);
  const std::vector<std::string> lines = {
      "Waiting for the best-times lists:",
      "another copy of the game is using them",
      holder > 0 ? "(its process number is " + std::to_string(holder) + ")." : "",
      "Esc: stop waiting; the new time is kept",
      "and saved with a later save.",
  };
  for (std::size_t line = 0; line < lines.size(); ++line) {
    PlaceCursor(kWaitRow + static_cast<int>(line), 1);
    PrintText(lines[line], false);
  }
  Pause(0);
}

ListLocks::Waiting::~Waiting() {
  if (!shown_) return;
  PutBlock(0, kWaitTop, covered_, PutMode::Replace);
  PlaceCursor(cursor_row_, cursor_column_);
  SetTextColour(colour_);
}

void ForgetLastWait() { last_wait_end = WaitEnd::TooLong; }

void NotePlayerStoppedWaiting() { last_wait_end = WaitEnd::PlayerStopped; }

std::string WhyNotLocked() {
  switch (last_wait_end) {
    case WaitEnd::PlayerStopped:
      return "the player stopped waiting for another copy of the game that holds the lists";
    case WaitEnd::Leaving:
      return "another copy of the game still held the lists when the game was asked to leave";
    case WaitEnd::TooLong:
      break;
  }
  return HeldTooLong();
}

std::chrono::milliseconds LongestWait() { return longest_wait; }

std::string HeldTooLong() {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(longest_wait.count()) / 1000);
  return std::string("another copy of the game has held the lists for ") + seconds + " s";
}

void ForgetUnlockableFolders() {
  unlockable_told = false;
  unlockable_notice.clear();
}

std::string TakeUnlockableNotice() { return std::exchange(unlockable_notice, {}); }

// Locks the file, waiting while another copy holds it; false when the wait ran out. A
// file whose file system cannot lock it is passed over, with why.
bool ListLocks::LockOrWait(Lockable& lockable, Waiting& waiting, std::string& unlockable) {
  while (flock(lockable.file.Descriptor(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      unlockable = SystemSays();
      return true;
    }
    if (!waiting.Again(lockable)) return false;
  }
  held_.push_back(std::move(lockable.file));
  return true;
}

bool ListLocks::Take(const std::vector<ListTarget>& lists) {
  Waiting waiting;
  for (;;) {
    held_.clear();
    // The older version's lock files first, then the folders, then the lists' own files,
    // each kind in the order of their device and inode numbers: every copy of this
    // version takes them in the same order, and an older copy takes only its file, so no
    // two copies wait in a circle.
    std::vector<Lockable> lock_files = OpenOldLockFiles(lists);
    for (Lockable& lock_file : lock_files) {
      std::string passed_over;
      if (!LockOrWait(lock_file, waiting, passed_over)) return Fail();
    }
    std::vector<std::pair<std::string, std::string>> folders_not_locked;
    for (Lockable& folder : OpenFolders(lists, folders_not_locked)) {
      std::string why;
      if (!LockOrWait(folder, waiting, why)) return Fail();
      if (!why.empty()) folders_not_locked.emplace_back(folder.name, why);
    }
    std::set<std::string> unprotected;
    std::vector<Lockable> list_files = OpenListFiles(lists, unprotected);
    for (Lockable& list_file : list_files) {
      std::string why;
      if (!LockOrWait(list_file, waiting, why)) return Fail();
      if (!why.empty()) unprotected.insert(PathFolder(list_file.name));
    }
    // An older copy makes its lock file as it starts, and a save of another copy puts a
    // new file in a list's place. Then the locks are taken again, in the same order.
    std::set<std::string> unprotected_now;
    if (!SameFiles(OpenOldLockFiles(lists), lock_files) || !SameFiles(OpenListFiles(lists, unprotected_now), list_files)) {
      continue;
    }
    for (const auto& [folder, why] : folders_not_locked) {
      if (unprotected.contains(folder)) TellUnlockable(folder, why);
    }
    return true;
  }
}

bool ListLocks::Fail() {
  held_.clear();
  return false;
}

}  // namespace nimbo::scores

namespace nimbo {

void SetListWaitLimit(double seconds) {
  scores::longest_wait = std::chrono::milliseconds(std::max(0L, std::lround(seconds * 1000)));
}

}  // namespace nimbo
