#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the browser test against the test build of the page, in Chromium, Firefox ESR and
# WebKitGTK at once, each in a node process of its own; says what each said, and fails
# when one failed.
#   run_web_test.sh TEST_SITE WEB_FIXTURES [ENGINE...]
# TEST_SITE is the folder tools/web.sh builds the test page into; WEB_FIXTURES the helper
# program that hands the test the desktop's character set; the engines default to all
# three. NIMBO_CHROMIUM and NIMBO_FIREFOX may name the browsers; otherwise they are looked
# for on PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site=$1
fixtures=$2
shift 2
engines=("$@")
if [[ ${#engines[@]} -eq 0 ]]; then
  engines=(chromium firefox webkit)
fi
if [[ ! -f "$site/index.html" ]]; then
  echo "There is no test build of the page in $site: build it with tools/web.sh" >&2
  exit 1
fi
"$here/install_driver.sh"
said=$(mktemp -d)
trap 'rm -rf "$said"' EXIT
declare -A pids
for engine in "${engines[@]}"; do
  # Touch is played in Chromium alone, whose touch emulation the test drives; after the
  # other flows, not beside them.
  files=("$here/web_test.mjs")
  if [[ $engine == chromium ]]; then files+=("$here/touch_test.mjs"); fi
  NIMBO_ENGINE=$engine NIMBO_TEST_SITE=$site NIMBO_WEB_FIXTURES=$fixtures \
    node --test --test-concurrency=1 --test-reporter=tap "${files[@]}" > "$said/$engine" 2>&1 &
  pids[$engine]=$!
done
failed=()
for engine in "${engines[@]}"; do
  if ! wait "${pids[$engine]}"; then
    failed+=("$engine")
  fi
  echo "==== $engine"
  cat "$said/$engine"
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "The browser test failed in: ${failed[*]}" >&2
  exit 1
fi
