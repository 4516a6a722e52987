#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Replays a recorded session through the headless runner and compares the pictures, the
# tones and the saved best times with what the game produced when the session was
# recorded; pictures by their pixels, the rest byte for byte. With NIMBO_UPDATE_GOLDEN=1
# it records them anew.
#   replay_test.sh RUNNER SAME_PIXELS SOURCE_DIR
set -euo pipefail
runner=$1
same_pixels=$2
source_dir=$3
replay_dir="$source_dir/tests/replay"
expected="$replay_dir/expected"
outputs=(field.png result.png menu.png tones.txt highsc0.dat)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir"/assets/highsc*.dat "$work"/
cd "$work"
"$runner" "$replay_dir/whole_game.script" tones.txt

if [[ "${NIMBO_UPDATE_GOLDEN:-}" == "1" ]]; then
  cp "${outputs[@]}" "$expected"/
  exit 0
fi
status=0
same() {
  if [[ $1 == *.png ]]; then
    "$same_pixels" "$2" "$1" > /dev/null
  else
    cmp -s "$2" "$1"
  fi
}
for output in "${outputs[@]}"; do
  if ! same "$output" "$expected/$output"; then
    echo "the replay's $output differs from the recorded one"
    status=1
  fi
done
exit $status
