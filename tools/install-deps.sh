#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the game needs to build (with --web, its browser edition
# too; with --tests, everything to test both), only those that are missing, so a second
# run is quick.
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libinih-dev)
# The browser edition: Debian's Emscripten (tools/web.sh), which the tests build too.
if [[ "${1:-}" == "--web" || "${1:-}" == "--tests" ]]; then
  packages+=(emscripten)
fi
if [[ "${1:-}" == "--tests" ]]; then
  # Xvfb and Xlib for the tests of the real window and of the launcher; the desktop and
  # packaging checkers for the installation's test.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev strace clang libclang-rt-14-dev
             xvfb libx11-dev xdotool x11-utils desktop-file-utils appstream lintian dpkg-dev)
  # A FUSE view of a folder for the test of two views of the lists' folder.
  packages+=(bindfs)
  # The browser test: Debian's Chromium, Firefox ESR and WebKitGTK (its WebDriver, which
  # brings the engine and draws on Xvfb), a server for the page, and Node with npm for the
  # test's driver (a Node that came with the machine will do).
  packages+=(chromium firefox-esr webkit2gtk-driver python3)
  if ! command -v npm > /dev/null; then
    packages+=(nodejs npm)
  fi
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

install_driver() {
  if [[ "${1:-}" == "--tests" ]]; then
    "$(dirname "$0")/../tests/web/install_driver.sh"
  fi
}

if [[ ${#missing[@]} -eq 0 ]]; then
  install_driver "${1:-}"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
install_driver "${1:-}"
