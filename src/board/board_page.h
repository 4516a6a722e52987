// SPDX-License-Identifier: MIT
// The board's page in the game's look: black, the screen's 16 colours and a blocky
// monospace text; today's runner, yesterday's and the best days. Every name reaches the
// page as text, never as markup.
#pragma once

namespace nimbo::board {

const char* BoardPageHtml();
const char* BoardPageScript();
const char* BoardPageStyle();

}  // namespace nimbo::board
