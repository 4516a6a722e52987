// SPDX-License-Identifier: MIT
// The world board of the browser test, on a day of the test's own: nimbo-board's own
// program, but for the day it takes as today, which comes first on its command line.
//
//   test-day-board DATE [OPTION]...    DATE as 2026-12-21, then nimbo-board's options
//
// The test plays today's runner of that day in the page and in the desktop's headless
// runner, so that a run across midnight plays one day throughout. This is safe because it
// is the tests' program alone: the installed nimbo-board has no way to move its today, so
// a board players reach takes records of today's runner and yesterday's only, and a day's
// seed stays the day's. (The page and the headless runner may play any day: what they
// play is believed only by a board whose today it is.)
#include <cstdio>
#include <vector>

#include "board/board_program.h"
#include "game/daily_runner.h"

int main(int argc, char* argv[]) {
  std::int64_t day = 0;
  if (argc < 2 || !nimbo::DayFromIsoText(argv[1], day)) {
    std::fputs("usage: test-day-board DATE [OPTION]...\n", stderr);
    return 2;
  }
  std::vector<char*> arguments = {argv[0]};
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  arguments.push_back(nullptr);
  return nimbo::board::RunBoard(static_cast<int>(arguments.size()) - 1, arguments.data(), [day] { return day; });
}
