// SPDX-License-Identifier: MIT
#include "scores/high_scores.h"

namespace nimbo {

HighScoreTable& HighScores() {
  static HighScoreTable table;
  return table;
}

}  // namespace nimbo
