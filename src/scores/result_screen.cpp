// SPDX-License-Identifier: MIT
// The screen after a capture: the win banner in cycling colours until Esc, then, for a
// time that earns a place, the congratulation, its tune and the name of the new entry.
#include <cmath>
#include <string>

#include "game/game_state.h"
#include "platform/services.h"
#include "scores/high_scores.h"
#include "scores/result_screen.h"
#include "scores/score_file_format.h"

namespace nimbo {
namespace {

constexpr int kFirstBannerColour = 32;  // bright blue, through the magentas ...
constexpr int kLastBannerColour = 40;   // ... to bright red
constexpr int kCongratulationColour = 15;
constexpr int kNamePromptColour = 10;

constexpr char kBestTimeTune[] = "L32 <<dd l16 aa l32 ee<dc l16 ac l32 ee>>> l16 dd l32 ag l4 ef";
constexpr int kBestTimeTunePlays = 5;
constexpr char kGoodTimeTune[] = "L8 dcacec<dcacec>>dcacec";
constexpr char kNamePrompt[] = "Dein Name (max.10 Zeichen): ";

int PlayedField() { return static_cast<int>(std::lrint(State().FieldNumber)); }

void ShowWinBanner() {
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

std::string AskName() {
  while (true) {
    PlaceCursor(8, 1);
    SetTextColour(kNamePromptColour);
    const std::string name = ReadLine(kNamePrompt, false);
    if (!name.empty() && name.size() <= kNameLength) return name;
  }
}

}  // namespace

int FindPlaceIn(const scores::FieldPlaces& places, int seconds) {
  for (int place = 1; place <= kScorePlaces; ++place) {
    const std::int16_t time = places[place - 1].Time;
    if (time > seconds || time == 0) return place;
  }
  return 0;
}

void InsertEntryIn(scores::FieldPlaces& places, int place, const std::string& name, int seconds) {
  for (int later = kScorePlaces; later > place; --later) places[later - 1] = places[later - 2];
  HighScoreEntry& entry = places[place - 1];
  scores::StoreName(entry, name);
  entry.Time = scores::TimeForList(seconds);
}

int FindPlace(int field, int seconds) { return FindPlaceIn(HighScores().places[field], seconds); }

void InsertEntry(int field, int place, const std::string& name, int seconds) {
  InsertEntryIn(HighScores().places[field], place, name, seconds);
  NoteNewEntry(field, name, seconds);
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
  const std::string name = AskName();
  InsertEntry(field, place, name, seconds);
  SaveNewEntries(field);
}

}  // namespace nimbo
