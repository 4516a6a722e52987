// SPDX-License-Identifier: MIT
// The board as a program: reads its command line, opens its store and serves until
// SIGINT or SIGTERM.
#pragma once

#include <cstdint>
#include <functional>

namespace nimbo::board {

// The exit status; `today` is the day the board takes records of (UtcToday but in tests).
int RunBoard(int argc, char* argv[], const std::function<std::int64_t()>& today);

}  // namespace nimbo::board
