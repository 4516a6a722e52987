// The two questions before every game: the runner's slowness and the field.
#include <cmath>

#include "game/game_state.h"
#include "platform/services.h"
#include "screens/screens.h"

namespace nimbo {
namespace {

void AskSlowness() {
  for (;;) {
    PlaceCursor(3, 3);
    PrintText("higher = easier", true);
    PlaceCursor(4, 3);
    const double answer = ReadNumber("Level of slowlyness (0-9): ", false);
    if (answer >= 0 && answer <= 9) {
      State().SlownessLevel = static_cast<float>(answer);
      return;
    }
  }
}

// A field answer with a fraction (2.4, say) plays the field of the nearest whole number,
// halves to the even one: the same field whose best-times list the game is ranked in and
// that the list screen shows for that answer. Every game then has a real field.
float NearestField(double answer) { return static_cast<float>(std::nearbyint(answer)); }

void AskField() {
  for (;;) {
    PlaceCursor(6, 3);
    PrintText("Welches Spielfeld", true);
    PlaceCursor(7, 3);
    const double answer = ReadNumber("0-4: ", false);
    if (answer >= 0 && answer <= 4) {
      State().FieldNumber = NearestField(answer);
      return;
    }
  }
}

}  // namespace

void AskGameOptions() {
  ClearScreen();
  SetTextColour(1);
  AskSlowness();
  SetTextColour(2);
  AskField();
}

}  // namespace nimbo
