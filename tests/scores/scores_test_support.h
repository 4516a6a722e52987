// SPDX-License-Identifier: MIT
// What the best-times tests share: a folder of lists to run in, the fixture files, and
// reading the text grid back from the screen.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/font.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/score_file_format.h"
#include "support/temporary_folder.h"
#include "support/virtual_machine.h"

namespace nimbo::testing {

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string FixtureBytes(const std::string& name) {
  return ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "tests/scores/fixtures" / name);
}

inline std::string ListName(int field) { return scores::FieldFileName(field); }

// A name as the table holds it: the text filled with blanks to ten characters.
inline std::string Padded(const std::string& text) { return text + std::string(10 - text.size(), ' '); }

inline std::string NameOf(const HighScoreEntry& entry) { return {entry.Name.data(), entry.Name.size()}; }

// A list's entries as a test writes them: names without the blanks that fill them, and times.
using ListEntries = std::vector<std::pair<std::string, int>>;

// A list's file holding these entries, the rest of its places empty.
inline std::string ListBytes(const ListEntries& entries) {
  scores::FieldPlaces list{};
  for (std::size_t index = 0; index < entries.size(); ++index) {
    scores::StoreName(list[index], entries[index].first);
    list[index].Time = static_cast<std::int16_t>(entries[index].second);
  }
  return scores::FieldFileBytes(list);
}

// The places with a time, blanks at the ends of the names dropped.
inline ListEntries TimedEntries(const scores::FieldPlaces& list) {
  ListEntries entries;
  for (const HighScoreEntry& entry : list) {
    if (entry.Time == 0) continue;
    std::string name = NameOf(entry);
    name.erase(name.find_last_not_of(' ') + 1);
    entries.emplace_back(name, entry.Time);
  }
  return entries;
}

// A fresh folder that the test runs in, removed afterwards; the lists are its files.
class ListFolder {
 public:
  ListFolder() : old_folder_(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
  ~ListFolder() { std::filesystem::current_path(old_folder_); }
  ListFolder(const ListFolder&) = delete;
  ListFolder& operator=(const ListFolder&) = delete;

  const std::filesystem::path& Path() const { return folder_.Path(); }
  std::string List(int field) const { return ReadBytes(Path() / ListName(field)); }
  void PutList(int field, const std::string& bytes) const { WriteBytes(Path() / ListName(field), bytes); }
  void PutAllLists(const std::string& bytes) const {
    for (int field = 0; field < kScoreFields; ++field) PutList(field, bytes);
  }
  // Every name in the folder, to see that nothing was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TemporaryFolder folder_{"nimbo-scores"};
  std::filesystem::path old_folder_;
};

// Holds the lock of the lists in a folder, as another copy of the game holding them would,
// until let go or gone.
class ListsHolder {
 public:
  ListsHolder() = default;
  ListsHolder(const ListsHolder&) = delete;
  ListsHolder& operator=(const ListsHolder&) = delete;
  ~ListsHolder() { LetGo(); }
  void Hold(const std::filesystem::path& folder) {
    LetGo();
    folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(folder_, LOCK_EX), 0) << folder;
  }
  void LetGo() {
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
  }

 private:
  int folder_ = -1;
};

// The id of a process that has just ended, so that no copy of the game can have it.
inline pid_t GoneProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

inline std::vector<std::string> FiveListNames() {
  return {"highsc0.dat", "highsc1.dat", "highsc2.dat", "highsc3.dat", "highsc4.dat"};
}

// ---- Reading the text grid ----------------------------------------------------------

struct TextCell {
  char character = ' ';
  int colour = 0;  // of the character's pixels; 0 for an empty cell
};

// The character drawn in a text cell (1-based), found by its picture; a cell without
// lit pixels reads as a blank.
inline TextCell CellAt(int row, int column) {
  TextCell cell;
  std::array<std::uint8_t, 8> rows{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t colour = ScreenPixel(8 * (column - 1) + x, 8 * (row - 1) + y);
      if (colour == 0) continue;
      rows[y] = static_cast<std::uint8_t>(rows[y] | (0x80 >> x));
      cell.colour = colour;
    }
  }
  if (cell.colour == 0) return cell;
  for (int code = 1; code < 256; ++code) {
    if (platform::GlyphRows(static_cast<unsigned char>(code)) == rows) {
      cell.character = static_cast<char>(code);
      return cell;
    }
  }
  cell.character = '?';
  return cell;
}

inline std::string TextAt(int row, int column, int length) {
  std::string text;
  for (int offset = 0; offset < length; ++offset) text += CellAt(row, column + offset).character;
  return text;
}

// The whole row as text, blanks at the end dropped.
inline std::string RowText(int row) {
  std::string text = TextAt(row, 1, kTextColumns);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// True when every lit cell of the text in that place has the colour.
inline bool TextInColour(int row, int column, int length, int colour) {
  for (int offset = 0; offset < length; ++offset) {
    const TextCell cell = CellAt(row, column + offset);
    if (cell.colour != 0 && cell.colour != colour) return false;
  }
  return true;
}

}  // namespace nimbo::testing
