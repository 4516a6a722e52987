// SPDX-License-Identifier: MIT
// The ranking of a finished game against one field's list.
#pragma once

#include <string>

#include "scores/score_file_format.h"

namespace nimbo {

// The ranking rule on one list: the first place whose time is greater than the given
// seconds or empty (time 0); an equal time goes behind. 0 when no place qualifies.
int FindPlaceIn(const scores::FieldPlaces& places, int seconds);
// Moves the places from the given one on down by one (the old place 10 is lost) and puts
// the name and time there.
void InsertEntryIn(scores::FieldPlaces& places, int place, const std::string& name, int seconds);

// The ranking rule on the table's list of the field.
int FindPlace(int field, int seconds);
// Makes the entry in the table's list of the field, to be saved with the next save.
void InsertEntry(int field, int place, const std::string& name, int seconds);

}  // namespace nimbo
