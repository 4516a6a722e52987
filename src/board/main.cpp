// SPDX-License-Identifier: MIT
// nimbo-board: the world board of today's runner. It believes a daily game's time only
// after it has played the game's record again with the game's own code, keeps the runs in
// SQLite, and serves the API and its page; with --site also the game's own page.
//
//   nimbo-board [--database FILE] [--listen ADDRESS] [--port PORT] [--site DIR] [--behind-proxy]
//
// It listens on 127.0.0.1 unless told otherwise, needs no root and holds no secret; for
// the internet it stands behind a TLS proxy. Port 0 takes any free port; the address it
// listens on goes to the standard output as "listening on http://ADDRESS:PORT".
//
// Its today is always this machine's day in UTC: no option moves it, so a board on the
// internet takes records of today's runner and yesterday's alone.
#include "board/board_program.h"
#include "board/board_server.h"

int main(int argc, char* argv[]) { return nimbo::board::RunBoard(argc, argv, nimbo::board::UtcToday); }
