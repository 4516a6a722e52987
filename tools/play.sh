#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the game, installs it into build/stage and starts it there through its
# launcher, as an installed game starts: in the player's data folder, where the best
# times live between runs, with the shipped best-times files copied in only when missing.
# Options go to the launcher: tools/play.sh --fullscreen, say.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DNIMBO_TESTS=OFF -DNIMBO_BENCHMARKS=OFF > /dev/null
cmake --build build -j "$(nproc)" --target nimbo pluck-the-nimbo nimbo_desktop_files
cmake --install build --prefix build/stage > /dev/null
exec build/stage/bin/pluck-the-nimbo "$@"
