// The five best-times lists on disk. Loading reads all five or stops the program. Saving
// happens after every entry and on leaving; it reads the lists as they are on disk now,
// ranks into them the entries this run has made since, and writes them back safely, so
// that two copies of the game in one folder both keep their times.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/list_disk.h"
#include "scores/result_screen.h"
#include "scores/score_file_format.h"

namespace nimbo {
namespace {

using scores::FieldFileName;
using scores::OpenFile;
using scores::Quoted;
using scores::SystemSays;

// A list is about 200 bytes; a file of a megabyte is something else.
constexpr std::size_t kMaxListBytes = 1 << 20;

// Saving before the lists were loaded would overwrite the player's lists with an empty
// table (a window closed during the start), so the save waits for a complete load.
bool lists_loaded = false;

struct NewEntry {
  int field;
  std::string name;
  int seconds;
};

// The entries of this run not yet saved, in the order they were made.
std::vector<NewEntry> new_entries;

std::string TooLarge(const std::string& name) { return Quoted(name) + " is far too large to be a best-times list"; }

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
  if (!S_ISREG(status.st_mode)) return Quoted(name) + " is " + scores::KindOf(status.st_mode) + ", not a best-times list";
  if (static_cast<std::size_t>(status.st_size) > kMaxListBytes) return TooLarge(name);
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
    if (bytes.size() > kMaxListBytes) return TooLarge(name);
  }
}

// All five lists as they are on disk now: every file opened before any is read.
std::string ReadLists(HighScoreTable& table) {
  std::array<OpenFile, kScoreFields> files;
  for (int field = 0; field < kScoreFields; ++field) {
    if (std::string fault = OpenList(field, files[field]); !fault.empty()) return fault;
  }
  for (int field = 0; field < kScoreFields; ++field) {
    std::string bytes;
    std::string fault = ReadList(field, files[field], bytes);
    const scores::FieldReading reading = scores::ReadFieldItems(bytes);
    if (fault.empty() && !reading.fault.empty()) fault = Quoted(FieldFileName(field)) + ": " + reading.fault;
    if (!fault.empty()) return fault;
    table.places[field] = reading.places;
  }
  return {};
}

// The lists on disk with this run's new entries ranked in by the result screen's rule.
HighScoreTable WithNewEntries(HighScoreTable table) {
  for (const NewEntry& entry : new_entries) {
    const int place = FindPlaceIn(table.places[entry.field], entry.seconds);
    if (place != 0) InsertEntryIn(table.places[entry.field], place, entry.name, entry.seconds);
  }
  return table;
}

std::string SaveLists() {
  scores::ListLock lock;
  if (std::string fault = lock.Take(); !fault.empty()) return fault + ". Nothing was written.";
  HighScoreTable on_disk;
  if (std::string fault = ReadLists(on_disk); !fault.empty()) return fault + ". Nothing was written.";
  std::array<scores::ListTarget, kScoreFields> targets;
  if (std::string fault = scores::FindTargets(targets); !fault.empty()) return fault + ". Nothing was written.";
  scores::RemoveStaleTemporaries(targets, lock);
  const HighScoreTable merged = WithNewEntries(on_disk);
  std::array<std::string, kScoreFields> bytes;
  for (int field = 0; field < kScoreFields; ++field) bytes[field] = scores::FieldFileBytes(merged.places[field]);
  if (std::string fault = scores::WriteLists(targets, bytes); !fault.empty()) return fault;
  lock.KeepWritten();
  // From now on the game shows the lists as saved, other copies' times included.
  HighScores() = merged;
  new_entries.clear();
  return {};
}

// The field of a list's file name, in any case, also as a browser names a second download
// of it ("highsc1 (2).dat"); nothing for another name.
std::optional<int> FieldOfFileName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t copy_mark = name.find(" (");
  if (copy_mark != std::string::npos && name.size() > copy_mark + 6 &&
      name.compare(name.size() - 5, 5, ").dat") == 0 &&
      name.find_first_not_of("0123456789", copy_mark + 2) == name.size() - 5) {
    name.erase(copy_mark, name.size() - 4 - copy_mark);
  }
  for (int field = 0; field < kScoreFields; ++field) {
    if (name == FieldFileName(field)) return field;
  }
  return std::nullopt;
}

bool SameEntry(const HighScoreEntry& a, const HighScoreEntry& b) { return a.Name == b.Name && a.Time == b.Time; }

}  // namespace

void LoadHighScores() {
  scores::ListLock lock;
  if (std::string fault = lock.Take(); !fault.empty()) FailProgram("The best times could not be loaded: " + fault);
  HighScoreTable table;
  if (std::string fault = ReadLists(table); !fault.empty()) FailProgram(fault);
  HighScores() = table;
  new_entries.clear();
  std::array<scores::ListTarget, kScoreFields> targets;
  if (scores::FindTargets(targets).empty()) scores::RemoveStaleTemporaries(targets, lock);
  lists_loaded = true;
}

void NoteNewEntry(int field, const std::string& name, int seconds) { new_entries.push_back({field, name, seconds}); }

void SaveHighScores() {
  if (!lists_loaded) return;
  const std::string fault = SaveLists();
  if (!fault.empty()) FailProgram("The best times could not be saved: " + fault);
}

std::string TakeInListFile(const std::string& file_name, std::string_view bytes) {
  const std::optional<int> field = FieldOfFileName(file_name);
  if (!field) {
    return Quoted(file_name) + " is not a best-times list: the lists are named " + FieldFileName(0) + " to " +
           FieldFileName(kScoreFields - 1);
  }
  if (bytes.size() > kMaxListBytes) return TooLarge(file_name);
  const scores::FieldReading reading = scores::ReadFieldItems(bytes);
  if (!reading.fault.empty()) return Quoted(file_name) + ": " + reading.fault;
  const scores::FieldPlaces before = HighScores().places[*field];
  for (const HighScoreEntry& entry : reading.places) {
    // A place without a time is empty, and no game takes less than nothing.
    if (entry.Time <= 0) continue;
    if (std::any_of(before.begin(), before.end(), [&](const HighScoreEntry& held) { return SameEntry(held, entry); })) {
      continue;
    }
    const int place = FindPlace(*field, entry.Time);
    if (place != 0) InsertEntry(*field, place, std::string(entry.Name.data(), entry.Name.size()), entry.Time);
  }
  return {};
}

}  // namespace nimbo
