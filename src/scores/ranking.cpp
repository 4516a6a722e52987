// SPDX-License-Identifier: MIT
// The ranking of a finished game's time into a field's list.
#include <cstdint>
#include <string>

#include "scores/high_scores.h"
#include "scores/ranking.h"
#include "scores/score_file_format.h"

namespace nimbo {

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

}  // namespace nimbo
