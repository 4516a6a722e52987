// SPDX-License-Identifier: MIT
#pragma once

namespace nimbo {

// Clears the screen, draws the cell grid line by line (one clock step per line), then
// writes the wall layer for the chosen field and paints its walls.
void DrawField();

}  // namespace nimbo
