#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --tests
cmake -S . -B build -DNIMBO_WARNINGS_AS_ERRORS=ON -DNIMBO_TESTS=ON -DNIMBO_BENCHMARKS=ON > /dev/null
cmake --build build -j "$(nproc)"
# The browser test plays the test build of the page.
tools/web.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
