// The lock of the lists' folder: flock on a lock file beside the lists.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "scores/list_disk.h"

namespace nimbo::scores {
namespace {

// Another copy holds the lock only while it reads or writes five small files; one that
// holds it longer than this has hung, and the player is told instead of kept waiting.
constexpr auto kLongestWait = std::chrono::seconds(5);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(20);

bool FolderForbidsNewFiles() { return errno == EACCES || errno == EPERM || errno == EROFS; }

// The lock file, made when missing. Where the folder forbids new files (a shared games
// folder, a read-only disk) an existing lock file is opened for reading, and without
// one the folder itself carries the lock. A folder removed meanwhile is locked as well,
// so that the lists' own absence is what the player hears about.
OpenFile OpenLockFile() {
  OpenFile file(open(kLockFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (file.IsOpen() || !(FolderForbidsNewFiles() || errno == ENOENT)) return file;
  file = OpenFile(open(kLockFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.IsOpen() || errno != ENOENT) return file;
  return OpenFile(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

std::string ListLock::Take() {
  if (std::string fault = storage_.Take(); !fault.empty()) return fault;
  file_ = OpenLockFile();
  if (!file_.IsOpen()) return Quoted(kLockFileName) + ", the lock of the lists, could not be opened: " + SystemSays();
  const auto give_up = std::chrono::steady_clock::now() + kLongestWait;
  while (flock(file_.Descriptor(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Quoted(kLockFileName) + ", the lock of the lists, could not be taken: " + SystemSays();
    if (std::chrono::steady_clock::now() >= give_up) {
      return "another copy of the game has held " + Quoted(kLockFileName) + ", the lock of the lists, for " +
             std::to_string(kLongestWait.count()) + " seconds; it may have hung";
    }
    std::this_thread::sleep_for(kLookAgainAfter);
  }
  return {};
}

}  // namespace nimbo::scores
