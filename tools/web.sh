#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the browser edition with Debian's Emscripten: the page in build-web/site/, and
# the same page with the browser test's hooks in build-web/test-site/.
#
#   tools/web.sh            build both
#   tools/web.sh --serve    build, then serve build-web/site/ on 127.0.0.1 (port 8080, or
#                           the one given after --serve) until Ctrl+C
set -euo pipefail
cd "$(dirname "$0")/.."

serve=false
port=8080
if [[ "${1:-}" == "--serve" ]]; then
  serve=true
  port="${2:-8080}"
fi
jobs=8

# Runs a step of the build and shows what it said only when it fails.
quietly() {
  local said
  if ! said=$("$@" 2>&1); then
    echo "$said" >&2
    echo "web.sh: failed: $*" >&2
    exit 1
  fi
}

tools/install-deps.sh --web
# Emscripten's optimiser runs on Node and finds its parser among Debian's Node modules.
export NODE_PATH=/usr/share/nodejs

# The icons come from the game's own icon maker, built for this machine.
quietly cmake -S . -B build-web/host -DNIMBO_TESTS=OFF -DNIMBO_BENCHMARKS=OFF
quietly cmake --build build-web/host -j "$jobs" --target make-icons

# One build makes both programs from the game's libraries compiled once.
quietly emcmake cmake -S . -B build-web/wasm
quietly cmake --build build-web/wasm -j "$jobs"

# One site from one build: the game's files named by their contents, so that a browser
# never mixes two versions, and the service worker told what to keep.
assemble() {
  local build=$1 site=$2
  rm -rf "$site"
  mkdir -p "$site/icons"
  local version
  version=$(cat "$build/nimbo.js" "$build/nimbo.wasm" | sha256sum | cut -c1-12)
  local js="nimbo-$version.js" wasm="nimbo-$version.wasm"
  if [[ $(grep -o '"nimbo\.wasm"' "$build/nimbo.js" | wc -l) -ne 1 ]]; then
    echo "web.sh: nimbo.js no longer names nimbo.wasm once" >&2
    exit 1
  fi
  sed "s/\"nimbo\.wasm\"/\"$wasm\"/" "$build/nimbo.js" > "$site/$js"
  cp "$build/nimbo.wasm" "$site/$wasm"
  if [[ $(grep -o -e 'src="nimbo\.js"' -e 'href="nimbo\.wasm"' web/index.html | wc -l) -ne 2 ]]; then
    echo "web.sh: index.html no longer names nimbo.js and nimbo.wasm once each" >&2
    exit 1
  fi
  sed -e "s/src=\"nimbo\.js\"/src=\"$js\"/" -e "s/href=\"nimbo\.wasm\"/href=\"$wasm\"/" web/index.html > "$site/index.html"
  cp web/manifest.webmanifest "$site/"
  build-web/host/make-icons "$site/icons" 32 192 512 --maskable 180 192 512
  # iOS takes its home screen icon at 180 pixels and rounds its corners itself.
  mv "$site/icons/maskable-180.png" "$site/icons/apple-touch-icon.png"
  local files="'./', '$js', '$wasm', 'manifest.webmanifest'"
  for icon in "$site"/icons/*.png; do files+=", 'icons/$(basename "$icon")'"; done
  sed -e "s/@VERSION@/$version/" -e "s|@FILES@|$files|" web/service-worker.js > "$site/service-worker.js"
}
assemble build-web/wasm/page build-web/site
assemble build-web/wasm/test-page build-web/test-site

if $serve; then
  echo "Pluck the Nimbo: open http://127.0.0.1:$port/ in a browser (Ctrl+C stops the server)"
  exec python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
fi
