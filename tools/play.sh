#!/usr/bin/env bash
# Builds the game and starts it in the player's data folder, where the best times live
# between runs. The shipped best-times files are copied there only when missing.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
cd "$source_dir"
tools/install-deps.sh
cmake -S . -B build -DNIMBO_TESTS=OFF -DNIMBO_BENCHMARKS=OFF > /dev/null
cmake --build build -j "$(nproc)" --target nimbo

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/pluck-the-nimbo"
mkdir -p "$data_dir"
for field in 0 1 2 3 4; do
  if [[ ! -e "$data_dir/highsc$field.dat" ]]; then
    cp "assets/highsc$field.dat" "$data_dir/"
  fi
done
cd "$data_dir"
exec "$source_dir/build/nimbo"
