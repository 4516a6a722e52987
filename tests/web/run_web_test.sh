#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the browser test against the test build of the page, in Chromium, Firefox ESR and
# WebKitGTK at once, each in a node process of its own; says what each said, and fails
# when one failed. Given a test file of this folder instead of engines, runs that file
# alone in Chromium.
#   run_web_test.sh TEST_SITE WEB_FIXTURES [ENGINE... | TEST_FILE]
# TEST_SITE is the folder tools/web.sh builds the test page into; WEB_FIXTURES the helper
# program that hands the test the desktop's character set; the engines default to all
# three. NIMBO_CHROMIUM and NIMBO_FIREFOX may name the browsers; otherwise they are looked
# for on PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site=$1
fixtures=$2
shift 2
test_file=
if [[ "${1:-}" == *.mjs ]]; then
  test_file=$1
  shift
fi
engines=("$@")
if [[ ${#engines[@]} -eq 0 ]]; then
  engines=(chromium firefox webkit)
fi
if [[ ! -f "$site/index.html" ]]; then
  echo "There is no test build of the page in $site: build it with tools/web.sh" >&2
  exit 1
fi
"$here/install_driver.sh"
if [[ -n $test_file ]]; then
  NIMBO_TEST_SITE=$site NIMBO_WEB_FIXTURES=$fixtures exec node --test --test-reporter=tap "$here/$test_file"
fi
said=$(mktemp -d)
trap 'rm -rf "$said"' EXIT
# The test plays tunes, held keys and the clock's pace, which a browser starved of its core
# gets wrong: the engines play at once only where each has two cores of its own, and one
# after another elsewhere.
together=0
if (( $(nproc) >= 2 * ${#engines[@]} )); then together=1; fi
declare -A pids status
for engine in "${engines[@]}"; do
  # Touch is played in Chromium alone, whose touch emulation the test drives; after the
  # other flows, not beside them.
  files=("$here/web_test.mjs")
  if [[ $engine == chromium ]]; then files+=("$here/touch_test.mjs"); fi
  NIMBO_ENGINE=$engine NIMBO_TEST_SITE=$site NIMBO_WEB_FIXTURES=$fixtures \
    node --test --test-concurrency=1 --test-reporter=tap "${files[@]}" > "$said/$engine" 2>&1 &
  pids[$engine]=$!
  if (( ! together )); then
    status[$engine]=0
    wait "${pids[$engine]}" || status[$engine]=$?
  fi
done
failed=()
for engine in "${engines[@]}"; do
  if [[ -z ${status[$engine]:-} ]]; then
    status[$engine]=0
    wait "${pids[$engine]}" || status[$engine]=$?
  fi
  if (( status[$engine] != 0 )); then failed+=("$engine"); fi
  echo "==== $engine"
  cat "$said/$engine"
done
if [[ ${#failed[@]} -gt 0 ]]; then
  # What failed, and why, once more at the end, where a long log's tail keeps it.
  for engine in "${failed[@]}"; do
    echo "==== failed in $engine"
    awk '/^ *not ok/ { on = 1 } on && /^ *(stack:|\.\.\.$)/ { on = 0 } on' "$said/$engine"
  done
  echo "The browser test failed in: ${failed[*]}" >&2
  exit 1
fi
