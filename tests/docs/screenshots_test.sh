#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The screenshots in docs/ must show what the game draws today: they are made again with
# the headless runner and compared pixel by pixel. tools/screenshots.sh renews them.
#   screenshots_test.sh RUNNER SAME_PIXELS SOURCE_DIR
set -euo pipefail
runner=$1
same_pixels=$2
source_dir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_dir/tools/screenshots.sh" "$runner" "$work"
status=0
for shot in "$work"/*.png; do
  name=$(basename "$shot")
  if ! "$same_pixels" "$source_dir/docs/$name" "$shot"; then
    echo "docs/$name no longer shows what the game draws; run tools/screenshots.sh and look at it"
    status=1
  fi
done
[[ $(ls "$work" | wc -l) == 5 ]] || { echo "expected five screenshots"; status=1; }
exit $status
