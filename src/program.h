// SPDX-License-Identifier: MIT
// The whole program, joining the game, its screens and its best times on whatever machine
// the backend brings: the window on the desktop, the page in a browser, or the tests'.
#pragma once

#include <functional>
#include <string>

#include "game/daily_runner.h"

namespace nimbo {

struct PendingRecord;

// A run of today's runner, and what the program around the game does with its records.
struct DailyRun {
  DailyRunner runner;
  // Told of each record as soon as it is kept beside the lists, so that it can go out.
  std::function<void(const PendingRecord&)> record_kept;
  // What the board said of the record with this id ("place 3 of 17"); empty while it has
  // said nothing.
  std::function<std::string(const std::string& id)> board_answer;
};

// Start-up, banner, title, menu, and games until the player leaves; with a daily run
// every game is today's runner. Ends only by EndProgram.
void RunProgram(const DailyRun* daily = nullptr);

}  // namespace nimbo
