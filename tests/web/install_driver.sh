#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the browser test's pinned driver (package-lock.json) into tests/web/node_modules
# when it is missing or older than the lock; a second run does nothing. npm takes what its
# cache already has before asking the registry.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
installed="$here/node_modules/.package-lock.json"
if [[ -f "$installed" && ! "$here/package-lock.json" -nt "$installed" ]]; then
  exit 0
fi
echo "Installing the browser test's driver (npm ci in tests/web)"
npm ci --prefix "$here" --prefer-offline --no-audit --no-fund --loglevel=error
