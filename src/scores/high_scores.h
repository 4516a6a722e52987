// SPDX-License-Identifier: MIT
// The best times: ten places for each of the five fields, kept in five text files in the
// working directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbo {

inline constexpr int kScoreFields = 5;
inline constexpr int kScorePlaces = 10;
inline constexpr int kNameLength = 10;

struct HighScoreEntry {
  std::array<char, kNameLength> Name{};  // code page 437 bytes; 0 or blank fill
  std::int16_t Time = 0;                 // whole seconds; 0 marks an empty place
};

struct HighScoreTable {
  // [field][place - 1]
  std::array<std::array<HighScoreEntry, kScorePlaces>, kScoreFields> places{};
  HighScoreEntry& At(int field, int place) { return places[field][place - 1]; }
};

HighScoreTable& HighScores();

void LoadHighScores();
// On leaving: ranks this run's new entries into their lists as they are on disk now and
// writes those lists, and no other; with nothing new it writes nothing. A list that is gone
// is made anew from the list as this copy holds it. Whatever cannot be saved ends the
// program with a report that names each list and why.
void SaveHighScores();
// Remembers an entry of this run for the next save.
void NoteNewEntry(int field, const std::string& name, int seconds);
// The save right after an entry: every list with entries of this run not yet saved. A
// list that cannot be saved, because another copy holds the lists too long or for any
// other reason, keeps its new entries for the next save, and the game plays on. Empty
// when every entry of the run is on disk; otherwise what could not be saved and why, as
// the terminal has been told it.
std::string SaveNewEntries();
// Reads the field's list as it is on disk now, other copies' times included, into the
// table, with this run's unsaved entries ranked in: what the result screen ranks against.
void ReadListNow(int field);
// How long a start or a save waits while another copy of the game holds the lists: a
// minute. The headless runner and the tests shorten it; the game itself never does.
void SetListWaitLimit(double seconds);
// The largest file that can be a best-times list: a list is about 200 bytes.
inline constexpr std::size_t kLargestListBytes = 1 << 20;
// What came of a best-times file brought in: how many of its times were ranked in, and
// what the player is told about it (taken or refused, and why).
struct TakenInFile {
  int ranked = 0;
  std::string told;
};
// Takes the times of a best-times file brought in from elsewhere (a list from another
// machine, named highsc0.dat to highsc4.dat as the game names them) into the table, each
// ranked as if it were a game just won, for the next save to add to the lists. A time the
// list holds under the same name already is not taken twice. A file that is refused, as
// the load would refuse it, gives nothing.
TakenInFile TakeInListFile(const std::string& file_name, std::string_view bytes);
// Why a file of this size cannot be a list, before its bytes are read; empty when it may be.
std::string RefusalBySize(const std::string& file_name, std::size_t size);
// Why the field's list in the working folder cannot be loaded, as the load would say it;
// empty when it can.
std::string ListFault(int field);

}  // namespace nimbo
