#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the browser test against the test build of the page.
#   run_web_test.sh TEST_SITE WEB_FIXTURES
# TEST_SITE is the folder tools/web.sh builds the test page into; WEB_FIXTURES the helper
# program that hands the test the desktop's character set. NIMBO_CHROMIUM may name the
# browser; otherwise Chromium is looked for on PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site=$1
fixtures=$2
if [[ ! -f "$site/index.html" ]]; then
  echo "There is no test build of the page in $site: build it with tools/web.sh" >&2
  exit 1
fi
"$here/install_driver.sh"
NIMBO_TEST_SITE=$site NIMBO_WEB_FIXTURES=$fixtures exec node --test --test-concurrency=1 --test-reporter=tap "$here/web_test.mjs" "$here/touch_test.mjs"
