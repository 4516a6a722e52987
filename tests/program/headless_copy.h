// SPDX-License-Identifier: MIT
// A copy of the whole game in a process of its own (a GameProcess): the headless runner
// playing a script in a folder of lists, or the launcher starting it. A test holds it at
// a chosen moment ("hold" in the script), sends it signals there, waits for what it says
// on the terminal or for it to stop at a call that strace stops it at, and lets it go on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scores/scores_test_support.h"
#include "support/child_process.h"
#include "support/strace.h"

namespace nimbo::testing {

// The recorded whole session of the replay test (a game won on field 0 and entered as
// "Anna", then leaving through the menu) without its pictures and its end, with the name
// typed changed, holds put in where asked, lines for its head ("lock-wait 1") and timed
// lines of its own ("31.8 key Space").
inline std::string WholeGameScript(const std::string& name, const std::vector<double>& holds,
                                   const std::string& head = "", const std::string& more = "") {
  std::istringstream recorded(ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "tests/replay/whole_game.script"));
  std::string script = head;
  for (std::string line; std::getline(recorded, line);) {
    if (line.find(" shot ") != std::string::npos || line.find(" end") != std::string::npos) continue;
    if (line.find(" type Anna") != std::string::npos) line = line.substr(0, line.find("Anna")) + name;
    script += line + "\n";
  }
  for (const double hold : holds) script += std::to_string(hold) + " hold\n";
  return script + more + "40 end\n";
}

inline std::string WholeGameScript(const std::string& name = "Anna", double hold_at = -1) {
  return WholeGameScript(name, hold_at >= 0 ? std::vector<double>{hold_at} : std::vector<double>{});
}

// Leaves at once through a request to leave, as closing the window does.
// The key that goes on from the result screen once it has told that the save failed.
inline constexpr char kPastTheFailedSave[] = "31.8 key Space\n";

inline constexpr char kQuitScript[] = "0.1 quit\n5 end\n";

class HeadlessCopy : public GameProcess {
 public:
  // Starts the runner on the script in the folder.
  HeadlessCopy(const std::filesystem::path& lists, const ListFolder& scripts, const std::string& script,
               const CopyOptions& options = {})
      : GameProcess(lists, {NIMBO_HEADLESS, ScriptFile(scripts, script), options.tones}, options) {}
  // ... with a file size limit in bytes.
  HeadlessCopy(const ListFolder& lists, const ListFolder& scripts, const std::string& script, long file_size_limit = -1)
      : HeadlessCopy(lists.Path(), scripts, script, WithLimit(file_size_limit)) {}

  // Writes the script into the folder of scripts, under a name of its own.
  static std::string ScriptFile(const ListFolder& scripts, const std::string& script) {
    const std::string file = (scripts.Path() / ("copy" + std::to_string(count_++) + ".script")).string();
    WriteBytes(file, script);
    return file;
  }

 private:
  static CopyOptions WithLimit(long file_size_limit) {
    CopyOptions options;
    options.file_size_limit = file_size_limit;
    return options;
  }
  static inline int count_ = 0;
};

// The list of field 0 after the recorded session: the shipped list with its entry.
inline std::string ListWithAnna() {
  return ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "tests/replay/expected/highsc0.dat");
}

inline std::string ShippedList(int field) {
  return ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / ListName(field));
}

// The shipped lists, which the game starts with.
inline void PutShippedLists(const ListFolder& lists) {
  for (int field = 0; field < kScoreFields; ++field) {
    lists.PutList(field, ReadBytes(std::filesystem::path(NIMBO_SOURCE_DIR) / "assets" / ListName(field)));
  }
}

}  // namespace nimbo::testing
