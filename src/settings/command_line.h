// SPDX-License-Identifier: MIT
// The command line of the game and of its launcher: the same options for both, read with
// getopt_long, answered as every Linux program answers --help and --version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo::settings {

// What the command line asks of this run. An option left out leaves its choice to the
// settings file; an option given wins for this run only.
struct CommandLine {
  enum class Action { Play, ShowHelp, ShowVersion, Refuse };
  Action action = Action::Play;
  std::optional<bool> fullscreen;  // --fullscreen, --window
  bool no_sound = false;
  std::optional<std::string> data_dir;
  bool daily = false;  // --daily: today's runner
  // --board URL sends this run's daily records to that board, --board off sends none;
  // without it the settings file decides.
  std::optional<std::string> board;
  bool no_board = false;
  // For Refuse: what is wrong, in one line that names the option.
  std::string refusal;
};

// Which program reads the command line: its name as the player types it, and what
// --data-dir does there (its lines line up in the usage).
struct Program {
  std::string_view name;
  std::string_view data_dir_help;
};

inline constexpr Program kLauncher{"pluck-the-nimbo",
                                   "play with the best-times lists in DIR, made when\n"
                                   "missing and given the shipped lists it lacks"};
inline constexpr Program kGame{"nimbo", "play with the best-times lists in DIR, which must\nhold all five"};

// Exit status of a refused command line, as for every Linux program.
inline constexpr int kRefusedStatus = 2;

CommandLine ReadCommandLine(int argc, char* argv[]);

std::string UsageText(const Program& program);
std::string VersionText(const Program& program);

// Answers --help and --version on standard output and a refusal on standard error, and
// gives the exit status; nothing when the program is to play.
std::optional<int> AnswerWithoutPlaying(const CommandLine& line, const Program& program);

// Whether the text is an address the game can send records to: http://, a host name or
// address, an optional port and path, with no blank or control character in it.
bool IsBoardAddress(std::string_view address);

// The options the launcher hands on to the game, in a fixed order: the window's, the
// sound's, today's runner and the board's. The data folder the launcher handles itself.
std::vector<std::string> OptionsForTheGame(const CommandLine& line);

}  // namespace nimbo::settings
