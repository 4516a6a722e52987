// SPDX-License-Identifier: MIT
// The five best-times lists on disk. Loading reads all five or stops the program. Saving
// happens after every entry and on leaving; it reads the lists this run has new entries
// for as they are on disk now, ranks those entries into them, and writes them back
// safely, so that copies of the game playing at once all keep their times.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/list_disk.h"
#include "scores/ranking.h"
#include "scores/score_file_format.h"

namespace nimbo {
namespace {

using scores::FieldFileName;
using scores::OpenFile;
using scores::Quoted;
using scores::SystemSays;

constexpr std::size_t kMaxListBytes = kLargestListBytes;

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

std::string TooLarge(const std::string& shown) { return shown + " is far too large to be a best-times list"; }

// Opens one list, or says why it cannot be loaded; a linked list is named with where it
// leads. Opened without blocking, so that a FIFO standing where the list should be cannot
// hold the start for ever.
std::string OpenList(const scores::ListTarget& target, OpenFile& file) {
  const std::string shown = scores::Named(target);
  file = files::OpenToRead(target.list);
  if (!file.IsOpen()) {
    if (errno == ENOENT) return shown + " was not found";
    return shown + " could not be opened: " + SystemSays();
  }
  struct stat status {};
  if (std::string fault = files::Examine(file, status); !fault.empty()) return shown + " " + fault;
  if (!S_ISREG(status.st_mode)) return shown + " is " + scores::KindOf(status.st_mode) + ", not a best-times list";
  if (static_cast<std::size_t>(status.st_size) > kMaxListBytes) return TooLarge(shown);
  return {};
}

std::string ReadList(const scores::ListTarget& target, const OpenFile& file, std::string& bytes) {
  switch (files::ReadToEnd(file, kMaxListBytes, bytes)) {
    case files::ReadEnd::kWhole: return {};
    case files::ReadEnd::kFailed: return scores::Named(target) + " could not be read: " + SystemSays();
    case files::ReadEnd::kTooLarge: return TooLarge(scores::Named(target));
  }
  return {};
}

// The places of a list read from its bytes; a fault when a time does not read as one.
std::string PlacesOf(const scores::ListTarget& target, const std::string& bytes, scores::FieldPlaces& places) {
  const scores::FieldReading reading = scores::ReadFieldItems(bytes);
  if (!reading.fault.empty()) return scores::Named(target) + ": " + reading.fault;
  places = reading.places;
  return {};
}

// One list as it is on disk now, its bytes and its places.
std::string ReadOneList(const scores::ListTarget& target, std::string& bytes, scores::FieldPlaces& places) {
  OpenFile file;
  if (std::string fault = OpenList(target, file); !fault.empty()) return fault;
  if (std::string fault = ReadList(target, file, bytes); !fault.empty()) return fault;
  return PlacesOf(target, bytes, places);
}

// All five lists as they are on disk now: every file opened before any is read.
std::string ReadLists(const std::array<scores::ListTarget, kScoreFields>& targets, HighScoreTable& table) {
  std::array<OpenFile, kScoreFields> files;
  for (int field = 0; field < kScoreFields; ++field) {
    if (std::string fault = OpenList(targets[field], files[field]); !fault.empty()) return fault;
  }
  for (int field = 0; field < kScoreFields; ++field) {
    std::string bytes;
    if (std::string fault = ReadList(targets[field], files[field], bytes); !fault.empty()) return fault;
    if (std::string fault = PlacesOf(targets[field], bytes, table.places[field]); !fault.empty()) return fault;
  }
  return {};
}

// A list with this run's unsaved entries of its field ranked in by the result screen's rule.
scores::FieldPlaces WithNewEntries(int field, scores::FieldPlaces places) {
  for (const NewEntry& entry : new_entries) {
    if (entry.field != field) continue;
    const int place = FindPlaceIn(places, entry.seconds);
    if (place != 0) InsertEntryIn(places, place, entry.name, entry.seconds);
  }
  return places;
}

// The fields that have entries not yet saved, in order.
std::vector<int> FieldsWithNewEntries() {
  std::vector<int> fields;
  for (const NewEntry& entry : new_entries) {
    if (std::find(fields.begin(), fields.end(), entry.field) == fields.end()) fields.push_back(entry.field);
  }
  std::sort(fields.begin(), fields.end());
  return fields;
}

void EntriesSaved(int field) {
  new_entries.erase(std::remove_if(new_entries.begin(), new_entries.end(), [&](const NewEntry& entry) { return entry.field == field; }),
                    new_entries.end());
}

// What a save could not do: the fields another copy kept it from, and the lists that
// could not be saved for another reason, each with its sentences.
struct SaveReport {
  std::vector<int> busy;
  std::vector<std::pair<int, std::string>> faults;
  bool Complete() const { return busy.empty() && faults.empty(); }
};

// "\"highsc0.dat\"", "\"highsc0.dat\" and \"highsc3.dat\"" ...
std::string ListNames(const std::vector<int>& fields) {
  std::string names;
  for (std::size_t index = 0; index < fields.size(); ++index) {
    if (index > 0) names += index + 1 == fields.size() ? " and " : ", ";
    names += Quoted(FieldFileName(fields[index]));
  }
  return names;
}

std::string BusyText(const std::vector<int>& fields) { return ListNames(fields) + ": " + scores::WhyNotLocked() + "."; }

std::string ReportText(const SaveReport& report) {
  std::string text;
  if (!report.busy.empty()) text = BusyText(report.busy);
  for (const auto& [field, fault] : report.faults) text += (text.empty() ? "" : " ") + fault;
  return text;
}

// A list that is gone (deleted while the game ran) from a working folder that is still
// there; not a link that leads nowhere.
bool ListIsGone(int field) {
  struct stat status {};
  if (scores::Uninterrupted([&] { return lstat(FieldFileName(field).c_str(), &status); }) == 0 || errno != ENOENT) {
    return false;
  }
  return scores::Uninterrupted([&] { return stat(".", &status); }) == 0 && status.st_nlink > 0;
}

// Ranks this run's new entries of the given fields into their lists as they are on disk
// now and writes those lists, and only those, under their folders' locks. On leaving, a
// list that is gone is made anew from the list this copy holds, with its new times: the
// last chance to keep them.
SaveReport SaveFields(const std::vector<int>& fields, bool leaving) {
  SaveReport report;
  std::vector<int> made_anew;
  scores::ListsHold hold;
  const bool held = hold.Take([&] {
    std::vector<scores::ListTarget> targets;
    for (const int field : fields) {
      scores::ListTarget target;
      if (std::string fault = scores::FindTarget(field, target); fault.empty()) {
        targets.push_back(target);
      } else if (leaving && ListIsGone(field)) {
        targets.push_back(target);
        made_anew.push_back(field);
      } else {
        report.faults.emplace_back(field, fault + ".");
      }
    }
    return targets;
  });
  if (!held) {
    if (!hold.StorageHeld()) report.busy = fields;
    for (const scores::ListTarget& target : hold.Lists()) report.busy.push_back(target.field);
    return report;
  }
  if (hold.Lists().empty()) return report;
  hold.RemoveStaleTemporaries();
  std::vector<scores::ListWrite> writes;
  std::vector<scores::FieldPlaces> merged;
  for (const scores::ListTarget& target : hold.Lists()) {
    std::string bytes;
    scores::FieldPlaces places;
    if (std::find(made_anew.begin(), made_anew.end(), target.field) != made_anew.end() && ListIsGone(target.field)) {
      // The table holds the list as last read with this run's entries already ranked in.
      merged.push_back(HighScores().places[target.field]);
      writes.push_back({target, bytes, scores::FieldFileBytes(merged.back())});
      WarnPlayer(Quoted(FieldFileName(target.field)) + " was not found; it is made anew with the times this copy holds.");
      continue;
    }
    if (std::string fault = ReadOneList(target, bytes, places); !fault.empty()) {
      report.faults.emplace_back(target.field, fault + ".");
      continue;
    }
    merged.push_back(WithNewEntries(target.field, places));
    writes.push_back({target, bytes, scores::FieldFileBytes(merged.back())});
  }
  const std::vector<scores::WriteOutcome> outcomes = scores::WriteLists(writes);
  hold.Keep();
  for (std::size_t index = 0; index < writes.size(); ++index) {
    const int field = writes[index].target.field;
    if (outcomes[index].written) {
      // From now on the game shows the list as saved, other copies' times included.
      HighScores().places[field] = merged[index];
      EntriesSaved(field);
    }
    if (!outcomes[index].fault.empty()) report.faults.emplace_back(field, outcomes[index].fault);
  }
  std::sort(report.faults.begin(), report.faults.end());
  return report;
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
  scores::ForgetUnlockableFolders();
  HighScoreTable table;
  std::string fault;
  {
    // A list that cannot be found is left to the reading, which says what is wrong with it.
    std::array<scores::ListTarget, kScoreFields> all;
    scores::ListsHold hold;
    const bool held = hold.Take([&] {
      std::vector<scores::ListTarget> targets;
      for (int field = 0; field < kScoreFields; ++field) {
        if (scores::FindTarget(field, all[field]).empty()) targets.push_back(all[field]);
      }
      return targets;
    });
    if (!held) {
      fault = "The best times could not be loaded: " + scores::WhyNotLocked() + ".";
    } else {
      fault = ReadLists(all, table);
      if (fault.empty()) hold.RemoveStaleTemporaries();
    }
  }
  // The locks are let go first: the report may wait in a message box for the player.
  if (!fault.empty()) FailProgram(fault);
  HighScores() = table;
  new_entries.clear();
  lists_loaded = true;
}

void ReadListNow(int field) {
  if (!lists_loaded) return;
  std::string bytes;
  scores::FieldPlaces places;
  {
    scores::ListsHold hold;
    const bool held = hold.Take([&]() -> std::vector<scores::ListTarget> {
      scores::ListTarget target;
      if (!scores::FindTarget(field, target).empty()) return {};
      return {target};
    });
    if (!held) {
      std::string why = scores::WhyNotLocked();
      why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
      WarnPlayer(why + "; the time is ranked against the list as this copy last read it.");
      return;
    }
    // A list that cannot be found or read now is ranked as last read; its save says what
    // is wrong.
    if (hold.Lists().empty() || !ReadOneList(hold.Lists().front(), bytes, places).empty()) return;
  }
  HighScores().places[field] = WithNewEntries(field, places);
}

void NoteNewEntry(int field, const std::string& name, int seconds) { new_entries.push_back({field, name, seconds}); }

std::string RefusalBySize(const std::string& file_name, std::size_t size) {
  return size > kMaxListBytes ? TooLarge(Quoted(file_name)) : std::string();
}

TakenInFile TakeInListFile(const std::string& file_name, std::string_view bytes) {
  const std::optional<int> field = FieldOfFileName(file_name);
  if (!field) {
    return {0, Quoted(file_name) + " is not a best-times list: the lists are named " + FieldFileName(0) + " to " +
                   FieldFileName(kScoreFields - 1) + "."};
  }
  if (std::string refusal = RefusalBySize(file_name, bytes.size()); !refusal.empty()) return {0, refusal + "."};
  const scores::FieldReading reading = scores::ReadFieldItems(bytes);
  if (!reading.fault.empty()) return {0, Quoted(file_name) + ": " + reading.fault + "."};
  // Another copy may have taken the same file in and saved it meanwhile: its times are
  // looked for in the list as it is on disk now.
  ReadListNow(*field);
  const scores::FieldPlaces before = HighScores().places[*field];
  int found = 0;
  int ranked = 0;
  for (const HighScoreEntry& entry : reading.places) {
    // A place without a time is empty, and no game takes less than nothing.
    if (entry.Time <= 0) continue;
    ++found;
    if (std::any_of(before.begin(), before.end(), [&](const HighScoreEntry& held) { return SameEntry(held, entry); })) {
      continue;
    }
    const int place = FindPlace(*field, entry.Time);
    if (place == 0) continue;
    InsertEntry(*field, place, std::string(entry.Name.data(), entry.Name.size()), entry.Time);
    ++ranked;
  }
  const std::string name = Quoted(file_name);
  if (found == 0) {
    // A byte 26 ends a list wherever it stands, so a file of other things usually ends there.
    const std::size_t end = bytes.find('\x1a');
    if (end != std::string_view::npos && end + 1 < bytes.size()) {
      return {0, name + " holds no times, so nothing was ranked: its byte " + std::to_string(end + 1) + " of " +
                     std::to_string(bytes.size()) + " is a byte 26, which ends a best-times list."};
    }
    return {0, name + " holds no times, so nothing was ranked."};
  }
  if (ranked == 0) {
    return {0, "Nothing of " + name + " was ranked: its " + std::to_string(found) +
                   (found == 1 ? " time is" : " times are") + " in the list already or slower than its ten best."};
  }
  return {ranked, std::to_string(ranked) + " of the " + std::to_string(found) + " times of " + name +
                      (ranked == 1 ? " is" : " are") + " ranked into the best times."};
}

std::string ListFault(int field) {
  scores::ListTarget target;
  if (std::string fault = scores::FindTarget(field, target); !fault.empty()) return fault;
  std::string bytes;
  scores::FieldPlaces places;
  return ReadOneList(target, bytes, places);
}

std::string SaveNewEntries() {
  if (!lists_loaded) return {};
  const SaveReport report = SaveFields(FieldsWithNewEntries(), false);
  // The terminal has been told already; the window is told now.
  std::string trouble = scores::TakeUnlockableNotice();
  const auto tell = [&](const std::string& sentence) {
    WarnPlayer(sentence);
    trouble += (trouble.empty() ? "" : " ") + sentence;
  };
  if (!report.busy.empty()) tell(BusyText(report.busy) + " The new times are kept and saved with the next save.");
  for (const auto& [field, fault] : report.faults) tell(fault + " Its new times are kept and saved with the next save.");
  return trouble;
}

void SaveHighScores() {
  if (!lists_loaded) return;
  const std::vector<int> fields = FieldsWithNewEntries();
  // Nothing new: nothing is read, locked or written.
  if (fields.empty()) return;
  const SaveReport report = SaveFields(fields, true);
  if (!report.Complete()) FailProgram("The best times could not be saved: " + ReportText(report));
}

}  // namespace nimbo
