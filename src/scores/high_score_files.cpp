// The five best-times lists on disk. Loading reads all five or stops the program; saving
// never loses the old lists: each list is written to a temporary file beside it and
// flushed, and only when all five are complete are they renamed over the old ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/score_file_format.h"

namespace nimbo {
namespace {

using scores::FieldFileName;

// A list is about 200 bytes; a file of a megabyte is something else.
constexpr std::size_t kMaxListBytes = 1 << 20;

// Saving before the lists were loaded would overwrite the player's lists with an empty
// table (a window closed during the start), so the save waits for a complete load.
bool lists_loaded = false;

std::string TemporaryName(int field) { return FieldFileName(field) + ".tmp"; }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SystemSays() { return std::strerror(errno); }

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

// ---- Loading ------------------------------------------------------------------------

// Opens one list, or says why it cannot be loaded. Opened without blocking, so that a
// FIFO standing where the list should be cannot hold the start for ever.
std::string OpenList(int field, OpenFile& file) {
  const std::string name = FieldFileName(field);
  file = OpenFile(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen()) {
    if (errno == ENOENT) return Quoted(name) + " was not found";
    return Quoted(name) + " could not be opened: " + SystemSays();
  }
  struct stat status {};
  if (fstat(file.Descriptor(), &status) != 0) return Quoted(name) + " could not be examined: " + SystemSays();
  if (!S_ISREG(status.st_mode)) return Quoted(name) + " was not found: what stands there is not a file";
  if (static_cast<std::size_t>(status.st_size) > kMaxListBytes) {
    return Quoted(name) + " was not found: the file there is far too large to be a best-times list";
  }
  return {};
}

std::string ReadList(int field, const OpenFile& file, std::string& bytes) {
  const std::string name = FieldFileName(field);
  std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t got = read(file.Descriptor(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Quoted(name) + " could not be read: " + SystemSays();
    if (got == 0) return {};
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    if (bytes.size() > kMaxListBytes) {
      return Quoted(name) + " was not found: the file there is far too large to be a best-times list";
    }
  }
}

// ---- Saving -------------------------------------------------------------------------

void RemoveTemporaries(int first_field) {
  for (int field = first_field; field < kScoreFields; ++field) unlink(TemporaryName(field).c_str());
}

std::string WriteFailure(const std::string& name, const std::string& what, const std::string& why) {
  return Quoted(name) + " could not be " + what + ": " + why;
}

// Writes one complete temporary list, flushed to the disk, with the old list's permissions.
std::string WriteTemporary(int field, const std::string& bytes) {
  const std::string name = TemporaryName(field);
  // A stale temporary file that cannot be removed makes the creation below fail and say why.
  unlink(name.c_str());
  OpenFile file(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file.IsOpen()) return WriteFailure(name, "created", SystemSays());
  struct stat old_list {};
  if (stat(FieldFileName(field).c_str(), &old_list) == 0 && fchmod(file.Descriptor(), old_list.st_mode & 07777) != 0) {
    return WriteFailure(name, "given the permissions of " + Quoted(FieldFileName(field)), SystemSays());
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(file.Descriptor(), bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return WriteFailure(name, "written", SystemSays());
    if (count == 0) return WriteFailure(name, "written", "the system took no bytes");
    written += static_cast<std::size_t>(count);
  }
  if (fsync(file.Descriptor()) != 0) return WriteFailure(name, "flushed to the disk", SystemSays());
  if (!file.Close()) return WriteFailure(name, "closed", SystemSays());
  return {};
}

// Makes the renames themselves last through a power cut.
std::string FlushFolder() {
  OpenFile folder(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.IsOpen() && fsync(folder.Descriptor()) == 0) return {};
  const std::string why = SystemSays();
  std::error_code unknown;
  return Quoted(std::filesystem::current_path(unknown).string()) + ", the folder of the lists, could not be flushed to the disk: " + why;
}

std::string SaveLists() {
  for (int field = 0; field < kScoreFields; ++field) {
    const std::string fault = WriteTemporary(field, scores::FieldFileBytes(HighScores().places[field]));
    if (!fault.empty()) {
      RemoveTemporaries(0);
      return fault + ". The old lists are kept.";
    }
  }
  for (int field = 0; field < kScoreFields; ++field) {
    if (rename(TemporaryName(field).c_str(), FieldFileName(field).c_str()) != 0) {
      const std::string fault = WriteFailure(TemporaryName(field), "renamed to " + Quoted(FieldFileName(field)), SystemSays());
      RemoveTemporaries(field);
      if (field == 0) return fault + ". The old lists are kept.";
      return fault + ". The lists before it hold the new times, the others the old.";
    }
  }
  return FlushFolder();
}

}  // namespace

void LoadHighScores() {
  std::array<OpenFile, kScoreFields> files;
  for (int field = 0; field < kScoreFields; ++field) {
    const std::string fault = OpenList(field, files[field]);
    if (!fault.empty()) FailProgram(fault);
  }
  HighScoreTable table;
  for (int field = 0; field < kScoreFields; ++field) {
    std::string bytes;
    std::string fault = ReadList(field, files[field], bytes);
    const scores::FieldReading reading = scores::ReadFieldItems(bytes);
    if (fault.empty() && !reading.fault.empty()) fault = Quoted(FieldFileName(field)) + ": " + reading.fault;
    if (!fault.empty()) FailProgram(fault);
    table.places[field] = reading.places;
  }
  HighScores() = table;
  // Temporary files are left behind only by a run killed while saving; the lists beside
  // them are whole.
  RemoveTemporaries(0);
  lists_loaded = true;
}

void SaveHighScores() {
  if (!lists_loaded) return;
  const std::string fault = SaveLists();
  if (!fault.empty()) FailProgram("The best times could not be saved: " + fault);
}

}  // namespace nimbo
