// The best times: ten places for each of the five fields, kept in five text files in the
// working directory, the result screen that ranks a game, and the display of one list.
#pragma once

#include <array>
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
// Ranks this run's new entries into the lists as they are on disk now and writes those.
void SaveHighScores();
// Remembers an entry of this run for the next save.
void NoteNewEntry(int field, const std::string& name, int seconds);
// Takes the times of a best-times file brought in from elsewhere (a list from another
// machine, named highsc0.dat to highsc4.dat as the game names them) into the table, each
// ranked as if it were a game just won, for the next save to add to the lists. A time the
// list holds under the same name already is not taken twice. Empty when taken; otherwise
// why the file is refused, as the load would say it, and nothing is taken.
std::string TakeInListFile(const std::string& file_name, std::string_view bytes);
void ShowResult();
void ShowHighScores();

}  // namespace nimbo
