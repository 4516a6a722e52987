// SPDX-License-Identifier: MIT
// Plays today's runner (UTC, by this machine's clock) as the board's tests do, on the
// virtual machine with the game's recorder, and writes the record for the browser test
// to post beside the page's own: one line of JSON with the record in hex and the seconds
// the game showed.
//
//   web-daily-record [HAND]    HAND picks the chasing player's ways (1 if not given)
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "game/daily_runner.h"
#include "game/game_record.h"
#include "support/daily_games.h"

int main(int argc, char* argv[]) {
  const unsigned hand = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
  const nimbo::DailyRunner runner = nimbo::DailyRunnerOf(nimbo::DayOfUnixSeconds(std::time(nullptr)));
  const nimbo::RecordedDailyGame game = nimbo::PlayRecordedDailyGame(runner, {.seed = hand});
  std::printf("{\"record\":\"%s\",\"seconds\":%d}\n", nimbo::HexOf(game.bytes).c_str(), game.shown_seconds);
  return 0;
}
