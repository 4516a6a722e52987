// SPDX-License-Identifier: MIT
// Runs the whole game on the virtual backend from a script of timed keys, writing the
// picture as PNG at chosen moments and the tones played as text. A run takes moments, not
// the minutes it scripts, and replays exactly the same every time.
//
//   nimbo-headless SCRIPT [TONES]
//
// Like the game it runs in the current directory, reading the best-times files there and
// writing them back when the script leaves through the menu or by "quit".
//
// The script has one command a line; blank lines and lines starting with # are skipped.
// Times are seconds of virtual time since the start of the run.
//   start 36000        the time of day at the start, in seconds since midnight (10:00 if
//                      not given); it must come before any timed line
//   daily 2026-12-21   plays that day's runner, as --daily plays today's, keeping each
//                      game's record in the folder; it must come before any timed line
//   board http://127.0.0.1:8023
//                      sends the records kept in the folder to that board, as --board
//                      does: those of earlier runs at the start, each new one as soon as
//                      it is kept; it must come before any timed line
//   lock-wait 2.5      how many seconds of real time a start or a save waits while another
//                      copy holds the best-times lists (a minute if not given), so that a
//                      test of a copy that does not let go need not wait a minute
//   2.5 key Right      taps a key: Enter, Esc, Backspace, Space, Tab, Up, Down, Left,
//                      Right, Shift, or a single character
//   2.5 press Right    presses a key and holds it (not Shift) ...
//   3.5 release Right  ... until it is let go
//   3.0 type Anna      types the rest of the line, a character every tenth of a second
//                      (UTF-8; characters code page 437 lacks are dropped)
//   4 quit             asks the program to leave, as closing the window does
//   5 shot title.png   writes the picture as it stands at that moment
//   5 shot title.png 960x720
//                      ... enlarged to that size with hard pixel edges
//   20 chase           the hunter runs after the runner along a shortest way, a step
//                      every tenth of a second, until it catches it; give it once the
//                      game is on, since its arrows go to whatever screen is shown
//   60 wait-board      stops the clock until the board has answered for every record this
//                      run kept and every one still kept in the folder, for at most a
//                      minute of real time, and says on the standard error whether it has
//   6 hold             stops the clock, says "held at 6" on the standard error and waits
//                      for a line on the standard input, or its end; a test orders two
//                      copies of the game with it, or sends a signal at a chosen screen
//   90 end             stops the run
// A script without "end" stops 60 seconds after its last timed line.
//
// The tones go to TONES (or the standard output), one a line: start, frequency in hertz,
// sound and silence, all times in seconds. Warnings go to the standard error as they come,
// as the game puts them on the terminal; the report of a failure follows at the end.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "game/daily_runner.h"
#include "game/game_state.h"
#include "sending/daily_sending.h"
#include "support/chase.h"
#include "platform/cp437.h"
#include "platform/enlarge.h"
#include "pictures/png_file.h"
#include "platform/services.h"
#include "platform/virtual/virtual_backend.h"
#include "program.h"
#include "scores/high_scores.h"

namespace nimbo {
namespace {

constexpr double kGraceAfterLastLine = 60.0;
// Ten steps a second, as a quick hand makes them.
constexpr double kChaseStep = 0.1;
constexpr std::chrono::milliseconds kLongestBoardWait{60'000};

// Thrown by the "end" line to stop the run where the script says.
struct ScriptEnd {};

struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The virtual machine with its warnings on the terminal at once, where a test that runs
// the game as a process of its own can wait for them.
class ScriptBackend : public VirtualBackend {
 public:
  using VirtualBackend::VirtualBackend;
  void ReportWarning(const std::string& message) override { std::cerr << message << std::endl; }
};

std::optional<double> NumberOf(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> KeyText(const std::string& name) {
  static const std::map<std::string, std::string> kNamedKeys = {
      {"Enter", kKeyEnter}, {"Esc", kKeyEscape}, {"Backspace", kKeyBackspace}, {"Space", " "},
      {"Tab", "\t"},        {"Up", kKeyUp},      {"Down", kKeyDown},           {"Left", kKeyLeft},
      {"Right", kKeyRight},
  };
  if (auto named = kNamedKeys.find(name); named != kNamedKeys.end()) return named->second;
  const std::string character = Utf8ToCp437(name);
  if (character.size() == 1) return character;
  return std::nullopt;
}

class Script {
 public:
  Script(std::istream& in, std::ostream& tones_out) : tones_out_(tones_out) { Read(in); }

  int Run() {
    backend_->At(end_seconds_.value_or(last_seconds_ + kGraceAfterLastLine), [] { throw ScriptEnd{}; });
    UseBackend(*backend_);
    sending_.emplace(board_);
    std::optional<DailyRun> daily;
    if (day_) daily = sending_->RunOf(*day_);
    int status = 0;
    try {
      RunProgram(daily ? &*daily : nullptr);
    } catch (const ProgramEnd& end) {
      status = end.exit_status;
    } catch (const ScriptEnd&) {
    }
    for (const std::string& error : backend_->Errors()) std::cerr << error << '\n';
    WriteTones();
    return status;
  }

 private:
  void Read(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
      ++line_number_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      ReadLine(line);
    }
    if (!backend_) backend_.emplace();
  }

  void ReadLine(const std::string& line) {
    std::istringstream words(line);
    std::string first;
    std::string command;
    words >> first >> command;
    if (first == "start") {
      if (backend_) Fail("start must come before the timed lines");
      const std::optional<double> time_of_day = NumberOf(command);
      if (!time_of_day) Fail("start needs the time of day in seconds");
      backend_.emplace(*time_of_day);
      return;
    }
    if (first == "daily") {
      if (backend_) Fail("daily must come before the timed lines");
      std::int64_t day = 0;
      if (!DayFromIsoText(command, day)) Fail("daily needs a date as 2026-12-21");
      day_ = day;
      return;
    }
    if (first == "board") {
      if (backend_) Fail("board must come before the timed lines");
      if (command.rfind("http://", 0) != 0) Fail("board needs an address as http://127.0.0.1:8023");
      board_ = command;
      return;
    }
    if (first == "lock-wait") {
      const std::optional<double> seconds = NumberOf(command);
      if (!seconds || *seconds < 0) Fail("lock-wait needs a number of seconds");
      SetListWaitLimit(*seconds);
      return;
    }
    const std::optional<double> at = NumberOf(first);
    if (!at) Fail("a line starts with its time in seconds");
    if (!backend_) backend_.emplace();
    last_seconds_ = std::max(last_seconds_, *at);
    std::string argument;
    std::getline(words >> std::ws, argument);
    Schedule(*at, command, argument);
  }

  void Schedule(double at, const std::string& command, const std::string& argument) {
    ScriptBackend& backend = *backend_;
    if (command == "key" && argument == "Shift") {
      backend.TapModifier(at);
    } else if (command == "key") {
      backend.TapKey(at, Key(argument));
    } else if (command == "press") {
      backend.PressKey(at, Key(argument));
    } else if (command == "release") {
      backend.ReleaseKey(at, Key(argument));
    } else if (command == "type") {
      backend.TypeText(at, Utf8ToCp437(argument));
    } else if (command == "quit") {
      backend.RequestQuit(at);
    } else if (command == "shot") {
      const Shot shot = ReadShot(argument);
      backend.At(at, [shot] { WriteShot(shot); });
    } else if (command == "chase") {
      backend.At(at, [this] { Chase(false); });
    } else if (command == "wait-board") {
      backend.At(at, [this] { WaitForBoard(); });
    } else if (command == "hold") {
      backend.At(at, [at] { Hold(at); });
    } else if (command == "end") {
      end_seconds_ = at;
    } else {
      Fail("unknown command \"" + command + "\"");
    }
  }

  std::string Key(const std::string& name) {
    const std::optional<std::string> text = KeyText(name);
    if (!text) Fail("unknown key \"" + name + "\"");
    return *text;
  }

  // `stepped` once the hunter has taken a step: the next capture ends the chase.
  void Chase(bool stepped) {
    if (stepped && State().Captured) return;
    const std::string* towards = State().Captured ? nullptr : ArrowTowards(State().RunnerRow, State().RunnerColumn);
    const double now = backend_->ElapsedSeconds();
    if (towards != nullptr) backend_->TapKey(now, *towards);
    backend_->At(now + kChaseStep, [this, stepped = stepped || towards != nullptr] { Chase(stepped); });
  }

  void WaitForBoard() {
    const bool answered = sending_->AwaitAnswers(kLongestBoardWait);
    std::cerr << (answered ? "the board has answered" : "the board has not answered for every record") << std::endl;
  }

  static void Hold(double at) {
    std::cerr << "held at " << at << std::endl;
    std::string line;
    std::getline(std::cin, line);
  }

  struct Shot {
    std::string path;
    int width = kScreenWidth;
    int height = kScreenHeight;
  };

  Shot ReadShot(const std::string& argument) const {
    std::istringstream words(argument);
    Shot shot;
    std::string size;
    words >> shot.path >> size;
    if (shot.path.empty()) Fail("shot needs a file name");
    if (size.empty()) return shot;
    const std::size_t by = size.find('x');
    const std::optional<double> width = NumberOf(size.substr(0, by));
    const std::optional<double> height = by == std::string::npos ? std::nullopt : NumberOf(size.substr(by + 1));
    if (!width || !height || *width < kScreenWidth || *height < kScreenHeight) {
      Fail("a shot's size is WIDTHxHEIGHT, at least the screen's");
    }
    shot.width = static_cast<int>(*width);
    shot.height = static_cast<int>(*height);
    return shot;
  }

  static void WriteShot(const Shot& shot) {
    const PictureBlock screen{kScreenWidth, kScreenHeight, {ScreenPixels().begin(), ScreenPixels().end()}};
    const PictureBlock picture = EnlargeSharply(screen, shot.width, shot.height);
    if (!pictures::WritePng(shot.path, picture.width, picture.height, picture.pixels,
                            pictures::DefaultDisplayPalette())) {
      throw ScriptError("cannot write " + shot.path);
    }
  }

  void WriteTones() {
    for (const RecordedTone& tone : backend_->Tones()) {
      char text[96];
      std::snprintf(text, sizeof text, "%.6f %d %.6f %.6f\n", tone.start_seconds, tone.frequency_hz,
                    tone.sound_seconds, tone.rest_seconds);
      tones_out_ << text;
    }
  }

  [[noreturn]] void Fail(const std::string& message) const {
    throw ScriptError("script line " + std::to_string(line_number_) + ": " + message);
  }

  std::ostream& tones_out_;
  std::optional<ScriptBackend> backend_;
  std::optional<std::int64_t> day_;
  std::optional<std::string> board_;
  std::optional<DailySending> sending_;
  int line_number_ = 0;
  double last_seconds_ = 0;
  std::optional<double> end_seconds_;
};

}  // namespace
}  // namespace nimbo

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: nimbo-headless SCRIPT [TONES]\n";
    return 2;
  }
  std::ifstream script_file(argv[1]);
  if (!script_file) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 2;
  }
  std::ofstream tones_file;
  if (argc == 3) {
    tones_file.open(argv[2]);
    if (!tones_file) {
      std::cerr << "cannot write " << argv[2] << '\n';
      return 2;
    }
  }
  nimbo::ListenForLeaveSignals();
  try {
    nimbo::Script script(script_file, argc == 3 ? static_cast<std::ostream&>(tones_file) : std::cout);
    return script.Run();
  } catch (const nimbo::ScriptError& error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
}
