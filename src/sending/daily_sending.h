// SPDX-License-Identifier: MIT
// The desktop's daily runs joined to the board the player agreed to: the window's game
// and the headless runner alike keep each record, hand it to the sender at once and show
// what the board said of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program.h"
#include "sending/board_sender.h"

namespace nimbo {

class DailySending {
 public:
  // Sends the records kept from earlier runs at once when there is a board's address;
  // without one nothing is sent, and the result says "not sent yet".
  explicit DailySending(const std::optional<std::string>& board);
  DailySending(const DailySending&) = delete;
  DailySending& operator=(const DailySending&) = delete;

  // The run of that day's runner, whose records go out as soon as they are kept.
  DailyRun RunOf(std::int64_t day);
  // Waits at most `most` for the board's word on every record this run kept and every one
  // still kept in the folder; whether it came for all of them.
  bool AwaitAnswers(std::chrono::milliseconds most);

 private:
  std::optional<BoardSender> sender_;
  std::vector<std::string> kept_;
};

}  // namespace nimbo
