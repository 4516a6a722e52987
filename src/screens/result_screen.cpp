// SPDX-License-Identifier: MIT
// The screen after a capture: the win banner in cycling colours until Esc, then, for a
// time that earns a place, the congratulation, its tune and the name of the new entry.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/cp437.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/ranking.h"
#include "scores/score_file_format.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

constexpr int kFirstBannerColour = 32;  // bright blue, through the magentas ...
constexpr int kLastBannerColour = 40;   // ... to bright red
constexpr int kCongratulationColour = 15;

constexpr char kBestTimeTune[] = "L32 <<dd l16 aa l32 ee<dc l16 ac l32 ee>>> l16 dd l32 ag l4 ef";
constexpr int kBestTimeTunePlays = 5;
constexpr char kGoodTimeTune[] = "L8 dcacec<dcacec>>dcacec";
// A save that failed is told below the name, in the list display's colours.
constexpr int kTroubleColour = 12;
constexpr int kFirstTroubleRow = 10;
constexpr int kLastTroubleRow = 21;
constexpr int kHintRow = 23;

int PlayedField() { return static_cast<int>(std::lrint(State().FieldNumber)); }

void ShowWinBanner() {
  AwaitKeys(AwaitedKeys::Escape, true);
  do {
    for (int colour = kFirstBannerColour; colour <= kLastBannerColour; ++colour) {
      PlaceCursor(1, 1);
      SetTextColour(colour);
      PrintText("You have won !!!", true);
      // Each colour stays one step of the clock, the pace of every animation of the game:
      // three frames of a 60 Hz display, so every colour is seen, and a cycle of nine
      // takes half a second, so Esc, looked at once a cycle, still answers at once.
      WaitClockStep();
    }
    PrintText("In ", false);
    PrintNumber(State().GameSeconds, false);
    PrintText(" seconds!", true);
  } while (PollKey() != kKeyEscape);
}

void Congratulate(int place) {
  const int column = place == 1 ? 5 : 1;
  AwaitKeys(AwaitedKeys::None, true);
  SetTextColour(kCongratulationColour);
  PlaceCursor(5, column);
  PrintText("Congratulations!!!", true);
  PlaceCursor(6, column);
  if (place == 1) {
    PrintText("You have got the best time!!!", true);
    for (int play = 0; play < kBestTimeTunePlays; ++play) PlayTune(kBestTimeTune);
  } else {
    PrintText("You have got one if the best results!!!", true);
    PlayTune(kGoodTimeTune);
  }
}

// The text in lines of the screen's width, broken between words; a word longer than a
// line is broken where the line ends.
std::vector<std::string> ScreenLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t word_end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, word_end - at);
    at = word_end + 1;
    while (!word.empty()) {
      const std::size_t room = kTextColumns - (line.empty() ? 0 : line.size() + 1);
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + word;
        break;
      }
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
        continue;
      }
      lines.push_back(word.substr(0, kTextColumns));
      word.erase(0, kTextColumns);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// What could not be saved, told in the window as on the terminal; the player reads it
// and goes on with a key, and the game plays on.
void TellSaveTrouble(const std::string& trouble) {
  const std::vector<std::string> lines = ScreenLines(Utf8ToCp437(trouble));
  SetTextColour(kTroubleColour);
  for (std::size_t index = 0; index < lines.size() && kFirstTroubleRow + static_cast<int>(index) <= kLastTroubleRow; ++index) {
    PlaceCursor(kFirstTroubleRow + static_cast<int>(index), 1);
    PrintText(lines[index], false);
  }
  WaitForAnyKeyAt(kHintRow, true);
}

}  // namespace

std::string AskName(int row, int column, bool in_game) {
  while (true) {
    PlaceCursor(row, column);
    SetTextColour(kNamePromptColour);
    AwaitKeys(AwaitedKeys::Name, in_game);
    const std::string name = ReadLine(kNamePrompt, false);
    if (!name.empty() && name.size() <= kNameLength) return name;
  }
}

void ShowResult() {
  ClearScreen();
  ShowWinBanner();
  const int field = PlayedField();
  const int seconds = scores::TimeForList(State().GameSeconds);
  // Ranked against the list as other copies of the game have left it, so that a
  // congratulation is not for a place their times have taken meanwhile.
  ReadListNow(field);
  const int place = FindPlace(field, seconds);
  if (place == 0) return;
  Congratulate(place);
  // The entry is made in one step once the name is typed: leaving during the question
  // saves the lists as they were before this game. Saved at once, so that a crash, a
  // closed terminal or a lost display later cannot take it.
  const std::string name = AskName(8, 1, true);
  InsertEntry(field, place, name, seconds);
  if (const std::string trouble = SaveNewEntries(); !trouble.empty()) TellSaveTrouble(trouble);
}

}  // namespace nimbo
