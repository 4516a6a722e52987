#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser edition's benchmark, not a test: builds the page and the helper program the
# benchmark reads the screens with, then prints its table (the shipped page in headless
# Chromium, each screen for ten seconds beside the limit page). Its options go to
# web_bench.mjs: --before OTHER_SITE, --rounds N.
set -euo pipefail
# The other site is named from where the benchmark was started.
args=()
while (($#)); do
  case $1 in
    --before) args+=(--before "$(realpath "$2")"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cd "$(dirname "$0")/../.."
tools/install-deps.sh --tests
tools/web.sh
cmake -S . -B build -DNIMBO_TESTS=ON > /dev/null
cmake --build build -j "$(nproc)" --target web-fixtures
tests/web/install_driver.sh
node tools/bench/web_bench.mjs "${args[@]}" build-web/site build/web-fixtures
