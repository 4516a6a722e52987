#!/usr/bin/env bash
# Installs the Debian packages the game needs to build (and, with --tests, to test),
# only those that are missing, so a second run is quick.
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libinih-dev)
if [[ "${1:-}" == "--tests" ]]; then
  # Xvfb and Xlib for the tests of the real window and of the launcher; the desktop and
  # packaging checkers for the installation's test.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev strace clang libclang-rt-14-dev
             xvfb libx11-dev xdotool x11-utils desktop-file-utils appstream lintian dpkg-dev)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
