// SPDX-License-Identifier: MIT
// One field's list of best times: the field is asked below the menu, then the ten
// places are shown as a small table until a key is pressed. The wait for that key, with
// its hint, is the result screen's too.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/game_state.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

constexpr int kQuestionRow = 15;
constexpr int kQuestionColour = 15;
constexpr int kTitleColour = 3;
constexpr int kFrameColour = 15;
constexpr int kPlaceColour = 12;
constexpr int kNameColour = 14;
constexpr int kTimeColour = 4;
constexpr int kHintRow = 20;
constexpr int kHintColumn = 10;
constexpr int kHintColour = 14;
constexpr int kFirstPlaceRow = 7;
constexpr double kKeyPollPause = 1.0 / 60;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The number at the start of the answer, as far as it reads as one: a sign, digits with
// a point, an exponent. An answer that does not begin with a number is worth 0.
double LeadingNumber(std::string_view answer) {
  std::size_t end = 0;
  if (end < answer.size() && (answer[end] == '-' || answer[end] == '+')) ++end;
  std::size_t digits = 0;
  for (; end < answer.size() && IsDigit(answer[end]); ++end) ++digits;
  if (end < answer.size() && answer[end] == '.') {
    for (++end; end < answer.size() && IsDigit(answer[end]); ++end) ++digits;
  }
  if (digits == 0) return 0;
  if (end + 1 < answer.size() && (answer[end] == 'e' || answer[end] == 'E')) {
    std::size_t exponent_end = end + 1;
    if (answer[exponent_end] == '-' || answer[exponent_end] == '+') ++exponent_end;
    if (exponent_end < answer.size() && IsDigit(answer[exponent_end])) {
      end = exponent_end;
      while (end < answer.size() && IsDigit(answer[end])) ++end;
    }
  }
  return std::strtod(std::string(answer.substr(0, end)).c_str(), nullptr);
}

// Every value above -1 and below 5 passes, but one between -1 and -0.5 or between 4.5
// and 5 rounds to no field: those are asked again like any other answer out of range.
bool NamesField(double value) {
  if (!(value > -1 && value < 5)) return false;
  const long field = std::lrint(value);
  return field >= 0 && field < kScoreFields;
}

float AskField() {
  while (true) {
    SetTextColour(kQuestionColour);
    PlaceCursor(kQuestionRow, 1);
    AwaitKeys(AwaitedKeys::Number, false);
    const double value = LeadingNumber(ReadLine("Welches Feld (0-4): ", true));
    if (NamesField(value)) return static_cast<float>(value);
  }
}

void PrintAt(int row, int column, int colour, std::string_view text) {
  PlaceCursor(row, column);
  SetTextColour(colour);
  PrintText(text, true);
}

void DrawPlace(int field, int place) {
  const int row = kFirstPlaceRow + place - 1;
  const HighScoreEntry& entry = HighScores().At(field, place);
  PlaceCursor(row, 2);
  SetTextColour(kPlaceColour);
  PrintNumber(place, false);
  PrintText(".", true);
  PrintAt(row, 8, kFrameColour, "|");
  PrintAt(row, 11, kNameColour, std::string_view(entry.Name.data(), entry.Name.size()));
  PrintAt(row, 23, kFrameColour, "|");
  PlaceCursor(row, 27);
  SetTextColour(kTimeColour);
  PrintNumber(entry.Time, true);
}

void DrawList(int field) {
  ClearScreen();
  PlaceCursor(1, 14);
  SetTextColour(kTitleColour);
  PrintText("Spielfeld ", false);
  PrintNumber(State().FieldNumber, true);
  PrintAt(5, 8, kFrameColour, "|     Name      |");
  PrintAt(5, 23, kFrameColour, "|  Zeit");
  PrintAt(6, 1, kFrameColour, "---------------------------------");
  for (int place = 1; place <= kScorePlaces; ++place) DrawPlace(field, place);
}

}  // namespace

// Polls the keyboard once a display frame instead of spinning, so the wait costs no CPU.
void WaitForAnyKeyAt(int row, bool in_game) {
  PlaceCursor(row, kHintColumn);
  SetTextColour(kHintColour);
  PrintText("(Taste dr\x81" "cken)", false);
  AwaitKeys(AwaitedKeys::AnyKey, in_game);
  while (PollKey().empty()) Pause(kKeyPollPause);
}

void ShowHighScores() {
  State().FieldNumber = AskField();
  const int field = static_cast<int>(std::lrint(State().FieldNumber));
  // The list as it is on disk now, with the times other copies of the game have saved.
  ReadListNow(field);
  DrawList(field);
  WaitForAnyKeyAt(kHintRow, false);
}

}  // namespace nimbo
