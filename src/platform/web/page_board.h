// SPDX-License-Identifier: MIT
// What the page's board part (web/nimbo_board.js) does for the web backend: which day's
// runner the page was opened for, the player's agreement to send, and the posts to the
// board that served the page. None of them waits: a post goes on while the game plays.
#pragma once

extern "C" {

// The day, in days since 1970-01-01 in UTC by the browser's clock, when the page was
// opened to play today's runner; -1 for the classic game.
double nimbo_daily_day();
// 1 while the player agrees, on the page, that daily records go to the board.
int nimbo_board_agreed();
// Starts posting a record (its bytes in hex) under the player's name (UTF-8) to the board
// that served the page; the ticket it gives is asked after with nimbo_board_result.
int nimbo_board_post(const char* name, const char* record_hex);
// 0 while the post goes on. Then the status the board answered with, and for a place the
// place and of how many; -1 when no board answered (no network, no board at this
// address, or something else answering in its stead). The answer is given once.
int nimbo_board_result(int ticket, double* place, double* of);
}
