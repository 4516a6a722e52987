// SPDX-License-Identifier: MIT
// The two questions before every game: the runner's slowness and the field.
#include <cmath>

#include "game/game_state.h"
#include "platform/services.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

// Asks at the same place until the answer lies from 0 to the highest value: a repeat
// writes over the cells of the last try, without clearing them.
double AskInRange(int title_row, const char* title, const char* prompt, double highest) {
  for (;;) {
    PlaceCursor(title_row, 3);
    PrintText(title, true);
    PlaceCursor(title_row + 1, 3);
    const double answer = ReadNumber(prompt, false);
    if (answer >= 0 && answer <= highest) return answer;
  }
}

// A field answer with a fraction (2.4, say) plays the field of the nearest whole number,
// halves to the even one: the same field whose best-times list the game is ranked in and
// that the list screen shows for that answer. Every game then has a real field.
float NearestField(double answer) { return static_cast<float>(std::nearbyint(answer)); }

}  // namespace

void AskGameOptions() {
  ClearScreen();
  AwaitKeys(AwaitedKeys::Number, false);
  SetTextColour(1);
  // The slowness is kept as typed: a level with a fraction makes the runner stand still.
  State().SlownessLevel = static_cast<float>(AskInRange(3, "higher = easier", "Level of slowlyness (0-9): ", 9));
  SetTextColour(2);
  State().FieldNumber = NearestField(AskInRange(6, "Welches Spielfeld", "0-4: ", 4));
}

}  // namespace nimbo
