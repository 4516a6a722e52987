#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the browser test against the test build of the page.
#   run_web_test.sh TEST_SITE WEB_FIXTURES [TEST_FILE]
# TEST_SITE is the folder tools/web.sh builds the test page into; WEB_FIXTURES the helper
# program that hands the test the desktop's character set; TEST_FILE the test
# in this folder to run (web_test.mjs if not given). NIMBO_CHROMIUM may name the
# browser; otherwise Chromium is looked for on PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site=$1
fixtures=$2
test_file=${3:-web_test.mjs}
if [[ ! -f "$site/index.html" ]]; then
  echo "There is no test build of the page in $site: build it with tools/web.sh" >&2
  exit 1
fi
"$here/install_driver.sh"
NIMBO_TEST_SITE=$site NIMBO_WEB_FIXTURES=$fixtures exec node --test --test-reporter=tap "$here/$test_file"
