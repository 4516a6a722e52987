// SPDX-License-Identifier: MIT
// Today's runner on the screens: the options screen shows the day's slowness and field
// where it would ask for them, and the date above them in the title's green; after the
// result the day and the board's answer, until Esc.
#include <optional>
#include <string>

#include "game/game_state.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

constexpr int kDayColour = 10;
constexpr int kBoardColour = 14;
constexpr int kPressColour = 11;
// The answer is looked at as often as the menu looks at its keys.
constexpr double kStandingPollPause = kClockTickSeconds;

std::optional<DailyRunner>& Today() {
  static std::optional<DailyRunner> today;
  return today;
}

std::string& PlayerName() {
  static std::string name;
  return name;
}

std::string TodaysTitle() { return "Today's runner, " + DayText(Today()->day); }

void WaitForKey(const std::string& key) {
  // Enter is among the keys a touch screen offers for any key.
  AwaitKeys(AwaitedKeys::AnyKey, false);
  while (PollKey() != key) Pause(kStandingPollPause);
}

}  // namespace

void PlayTodaysRunner(const std::optional<DailyRunner>& runner) {
  Today() = runner;
  PlayerName().clear();
}

const std::optional<DailyRunner>& TodaysRunner() { return Today(); }

const std::string& TodaysPlayerName() { return PlayerName(); }

void ShowTodaysOptions() {
  const DailyRunner& runner = *Today();
  ClearScreen();
  SetTextColour(kDayColour);
  PlaceCursor(1, 3);
  PrintText(TodaysTitle(), true);
  SetTextColour(1);
  PlaceCursor(3, 3);
  PrintText("higher = easier", true);
  PlaceCursor(4, 3);
  PrintText("Level of slowlyness (0-9): " + std::to_string(runner.slowness), true);
  SetTextColour(2);
  PlaceCursor(6, 3);
  PrintText("Welches Spielfeld", true);
  PlaceCursor(7, 3);
  PrintText("0-4: " + std::to_string(runner.field), true);
  State().SlownessLevel = static_cast<float>(runner.slowness);
  State().FieldNumber = static_cast<float>(runner.field);
  // The name goes with every record to the board, so it is asked once a run, before the
  // first game: a record is then whole from the moment of its capture.
  if (PlayerName().empty()) {
    PlayerName() = AskName(9, 3, false);
    return;
  }
  SetTextColour(kNamePromptColour);
  PlaceCursor(9, 3);
  PrintText(kNamePrompt + PlayerName(), true);
  SetTextColour(kPressColour);
  PlaceCursor(11, 3);
  PrintText("Press (Enter)", true);
  WaitForKey(kKeyEnter);
}

void ShowTodaysStanding(const std::function<std::string()>& board_answer) {
  SetTextColour(kDayColour);
  PlaceCursor(11, 1);
  PrintText(TodaysTitle(), true);
  SetTextColour(kPressColour);
  PlaceCursor(14, 1);
  PrintText("Press (Esc)", true);
  AwaitKeys(AwaitedKeys::Escape, true);
  std::string shown;
  do {
    std::string answer = board_answer();
    if (answer.empty()) answer = "not sent yet";
    if (answer != shown) {
      // Blanks to the row's end wipe a longer answer shown before.
      std::string line = "Board: " + answer;
      line.resize(kTextColumns, ' ');
      SetTextColour(kBoardColour);
      PlaceCursor(12, 1);
      PrintText(line.substr(0, kTextColumns - 1), false);
      shown = answer;
    }
    Pause(kStandingPollPause);
  } while (PollKey() != kKeyEscape);
}

}  // namespace nimbo
