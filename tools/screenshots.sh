#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the screenshots in docs/ with the headless runner, so that they always show what
# the game draws. Run it after a change that alters a screen, and look at the pictures.
#   tools/screenshots.sh                   builds the runner and writes into docs/
#   tools/screenshots.sh RUNNER FOLDER     uses that runner and writes into FOLDER
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
if [[ $# -eq 0 ]]; then
  cmake -S "$source_dir" -B "$source_dir/build" > /dev/null
  cmake --build "$source_dir/build" -j "$(nproc)" --target nimbo-headless > /dev/null
  set -- "$source_dir/build/nimbo-headless" "$source_dir/docs"
fi
runner=$(realpath "$1")
mkdir -p "$2"
into=$(realpath "$2")
shots=(banner.png title.png menu.png best-times.png maze.png)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir"/assets/highsc*.dat "$work"/
cp "$source_dir"/tools/screenshots/highsc*.dat "$work"/
cd "$work"
"$runner" "$source_dir/tools/screenshots/screenshots.script" > /dev/null
cp "${shots[@]}" "$into"/
