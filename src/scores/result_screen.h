// The ranking of a finished game against one field's list.
#pragma once

#include <string>

namespace nimbo {

// The first place of the field whose time is greater than the given seconds or empty
// (time 0); an equal time goes behind. 0 when no place qualifies.
int FindPlace(int field, int seconds);

// Moves the places from the given one on down by one (the old place 10 is lost) and puts
// the name and time there.
void InsertEntry(int field, int place, const std::string& name, int seconds);

}  // namespace nimbo
