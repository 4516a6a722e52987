#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the game as it is installed, each check in a fresh temporary prefix:
#   install_test.sh CHECK BUILD_DIR SOURCE_DIR
# CHECK is one of
#   files      the installation holds exactly the expected files, and the board answers
#              --help
#   metadata   the desktop entry and the AppStream metadata validate and name the same id
#   launcher   the launcher seeds the missing lists, keeps the player's own, starts the
#              game in the data folder in a window of the entry's class with the options
#              of the window and the sound, and the game leaves when asked
#   refusal    a data folder that cannot be made or written gives a message on the
#              terminal and in a message box, exit status 1, and nothing changes
#   datadir    the same for the folder of --data-dir: a new one is made and seeded, one of
#              old lists keeps them, one that cannot be made is refused, its name exact
#   package    the Debian packages build (the game's and the board's), hold the same
#              files under /usr, the game's depends on SDL and the board's on its
#              libraries and neither on the other's, the packed board answers --help,
#              and lintian finds no errors
# The real-window checks run on a private X server; every wait has a deadline.
set -euo pipefail
check=$1
build_dir=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
expected_files="$source_dir/tests/install/expected_files.txt"
# Under the sanitizers the libraries of the real window (D-Bus, sound, drivers loaded and
# unloaded again) leave allocations at exit that are not the game's; the game's own are
# checked by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
  chmod -R u+rwX "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Readable by everyone, so that the refusal check can run the launcher as another user.
chmod 755 "$work"
prefix="$work/prefix"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

install_game() {
  cmake --install "$build_dir" --prefix "$prefix" > /dev/null
}

desktop_file() {
  echo "$prefix"/share/applications/*.desktop
}

app_id() {
  basename "$(desktop_file)" .desktop
}

# Waits until the command succeeds, trying every 50 ms for at most the given seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

process_ended() {
  ! kill -0 "$1" 2> /dev/null
}

# Waits for the process to end and keeps its exit status in ended_status.
wait_for_end() {
  wait_for 20 process_ended "$1" || fail "process $1 did not end"
  ended_status=0
  wait "$1" || ended_status=$?
}

start_x_server() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
  server_pid=$!
  wait_for 20 test -s "$work/display" || fail "the X server did not start"
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# xwininfo, since xdotool does not match the UTF-8 names of SDL's message boxes.
window_named() {
  xwininfo -name "$1" -int 2> /dev/null | sed -n 's/^xwininfo: Window id: \([0-9]*\) .*/\1/p'
}

has_window_named() {
  [[ -n $(window_named "$1") ]]
}

window_has_icon() {
  xprop -id "$1" _NET_WM_ICON > "$work/icon" && grep -q "Icon (64 x 64)" "$work/icon"
}

# Every path under the folder with its kind, size, mode and time: a change shows.
snapshot() {
  find "$1" -printf '%p %y %s %m %T@\n' | sort
}

check_files() {
  install_game
  diff -u "$expected_files" <(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) ||
    fail "the installed files differ from $expected_files"
  [[ -x $prefix/bin/pluck-the-nimbo && -x $prefix/libexec/pluck-the-nimbo/nimbo ]] ||
    fail "the programs are not executable"
  [[ $(readlink -f "$prefix/games/pluck-the-nimbo") == "$prefix/bin/pluck-the-nimbo" ]] ||
    fail "games/pluck-the-nimbo does not lead to the launcher"
  board_answers_help "$prefix/bin/nimbo-board"
}

# The board, as installed, explains itself and leaves.
board_answers_help() {
  [[ -x $1 ]] || fail "$1 is not an executable program"
  "$1" --help > "$work/board-help" || fail "$1 --help ended with status $?"
  [[ $(head -n 1 "$work/board-help") == "Usage: nimbo-board [OPTION]..." ]] ||
    fail "$1 --help says $(cat "$work/board-help")"
  grep -q -- "--database FILE" "$work/board-help" || fail "$1 --help does not name its options"
}

check_metadata() {
  install_game
  local id
  id=$(app_id)
  desktop-file-validate "$(desktop_file)" || fail "desktop-file-validate found problems"
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli found problems"
  grep -qx "StartupWMClass=$id" "$(desktop_file)" || fail "StartupWMClass is not $id"
  grep -qx "Icon=$id" "$(desktop_file)" || fail "the entry's icon is not $id"
  grep -q "<id>$id</id>" "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metadata's id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata does not launch $id.desktop"
  # The game's licence, said alike in the metadata and in the Debian copyright file.
  grep -q "<project_license>MIT</project_license>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata does not give the MIT licence"
  grep -qx "License: Expat" "$prefix/share/doc/pluck-the-nimbo/copyright" ||
    fail "the copyright file does not give the Expat licence"
}

# A list in the format the game writes, with one time of its own.
write_own_list() {
  local name
  {
    printf '"Keeper    "\r\n'
    for name in 2 3 4 5 6 7 8 9 10; do printf '"          "\r\n'; done
    printf '42\r\n'
    for name in 2 3 4 5 6 7 8 9 10; do printf '0\r\n'; done
  } > "$1"
}

check_launcher() {
  install_game
  start_x_server
  local id home data folder
  id=$(app_id)
  home="$work/home"
  data="$home/data"
  folder="$data/pluck-the-nimbo"
  mkdir -p "$folder"
  write_own_list "$folder/highsc2.dat"
  cp "$folder/highsc2.dat" "$work/own-list"

  HOME=$home XDG_DATA_HOME=$data XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER=dummy \
    "$prefix/bin/pluck-the-nimbo" --window --no-sound &
  local game=$!
  wait_for 20 has_window_named "Pluck the Nimbo" || fail "no game window appeared"
  local window
  window=$(window_named "Pluck the Nimbo")

  # The seeded lists and nothing else: the game keeps no lock file.
  [[ $(cd "$folder" && ls | tr '\n' ' ') == "highsc0.dat highsc1.dat highsc2.dat highsc3.dat highsc4.dat " ]] ||
    fail "the data folder holds $(ls "$folder")"
  local field
  for field in 0 1 3 4; do
    cmp -s "$prefix/share/pluck-the-nimbo/highsc$field.dat" "$folder/highsc$field.dat" ||
      fail "highsc$field.dat is not the shipped list"
  done
  cmp -s "$work/own-list" "$folder/highsc2.dat" || fail "the player's own list was changed"
  [[ $(readlink "/proc/$game/cwd") == "$folder" ]] || fail "the game does not play in $folder"
  [[ $(readlink "/proc/$game/exe") == "$prefix/libexec/pluck-the-nimbo/nimbo" ]] ||
    fail "the launcher did not start the installed game"
  [[ $(tr '\0' ' ' < "/proc/$game/cmdline") == "$prefix/libexec/pluck-the-nimbo/nimbo --window --no-sound " ]] ||
    fail "the game was started as $(tr '\0' ' ' < "/proc/$game/cmdline")"
  [[ $(xprop -id "$window" WM_CLASS) == "WM_CLASS(STRING) = \"$id\", \"$id\"" ]] ||
    fail "the window's class is $(xprop -id "$window" WM_CLASS)"
  # The icon follows right after the window is made.
  wait_for 20 window_has_icon "$window" || fail "the window has no icon"

  # Asked to leave, as the desktop asks when it logs out, the game saves and ends.
  # (Not SIGINT: a script's background jobs ignore it.)
  kill -TERM "$game"
  wait_for_end "$game"
  [[ $ended_status == 0 ]] || fail "the game ended with status $ended_status"
  cmp -s "$work/own-list" "$folder/highsc2.dat" || fail "the player's own list did not survive the game"
  [[ ! -e $home/config ]] || fail "the settings were written, though the player changed none"
}

# The launcher's options in expect_refusal, if any.
launcher_options=()

# Runs the launcher for a data folder that cannot be used; the home must stay as it was.
expect_refusal() {
  local description=$1 data=$2 expected_message=$3
  shift 3
  local home="$work/home"
  local before
  before=$(snapshot "$home")
  local status=0
  env -u DISPLAY HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$home/config" "$@" \
    "$prefix/bin/pluck-the-nimbo" "${launcher_options[@]}" 2> "$work/message" || status=$?
  [[ $status == 1 ]] || fail "$description: exit status $status"
  grep -qF "$expected_message" "$work/message" || fail "$description: the message is $(cat "$work/message")"
  [[ $(snapshot "$home") == "$before" ]] || fail "$description: the home changed"
}

# Root may write anywhere, so the permission is tried as an ordinary user.
as_ordinary_user=()
if [[ $(id -u) == 0 ]]; then as_ordinary_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi

check_refusal() {
  install_game
  local home="$work/home"
  mkdir -p "$home/in-place" "$home/locked"
  echo "not a folder" > "$home/in-place/pluck-the-nimbo"
  echo "not a folder" > "$home/above"
  chmod 555 "$home/locked"

  expect_refusal "a file in the folder's place" "$home/in-place" \
    "\"$home/in-place/pluck-the-nimbo\" is a file, not a folder"
  expect_refusal "a file above the folder" "$home/above/deeper" "\"$home/above\" is a file, not a folder"
  expect_refusal "a folder without permission" "$home/locked" "no permission to write in \"$home/locked\"" \
    "${as_ordinary_user[@]}"

  # On a desktop the same message also appears in a box, which Enter closes.
  start_x_server
  HOME=$home XDG_DATA_HOME="$home/in-place" "$prefix/bin/pluck-the-nimbo" 2> /dev/null &
  local launcher=$!
  wait_for 20 has_window_named "Pluck the Nimbo" || fail "no message box appeared"
  xdotool key --window "$(window_named "Pluck the Nimbo")" Return
  wait_for_end "$launcher"
  [[ $ended_status == 1 ]] || fail "the launcher ended with status $ended_status after its message box"
}

# Starts the launcher on the folder and waits for the game's window; the game's process
# id is left in game.
start_on_data_dir() {
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" SDL_AUDIODRIVER=dummy \
    "$prefix/bin/pluck-the-nimbo" --data-dir "$1" &
  game=$!
  wait_for 20 has_window_named "Pluck the Nimbo" || fail "no game window appeared for $1"
  [[ $(readlink "/proc/$game/cwd") == "$1" ]] || fail "the game does not play in $1"
}

leave_game() {
  kill -TERM "$game"
  wait_for_end "$game"
  [[ $ended_status == 0 ]] || fail "the game ended with status $ended_status"
}

check_datadir() {
  install_game
  start_x_server
  local home="$work/home" field game
  mkdir -p "$home"

  # A new folder, some levels deep, as on a fresh stick: made and given every list.
  local stick="$work/stick/Bestzeiten/Größte"
  start_on_data_dir "$stick"
  for field in 0 1 2 3 4; do
    cmp -s "$prefix/share/pluck-the-nimbo/highsc$field.dat" "$stick/highsc$field.dat" ||
      fail "highsc$field.dat in the new folder is not the shipped list"
  done
  leave_game
  [[ ! -e $home/.local ]] || fail "the player's own data folder was made"

  # A folder of old lists: they stay, the missing one is added.
  local shared="$work/shared games"
  mkdir -p "$shared"
  for field in 0 1 2 3; do write_own_list "$shared/highsc$field.dat"; done
  cp "$shared/highsc1.dat" "$work/own-list"
  start_on_data_dir "$shared"
  for field in 0 1 2 3; do
    cmp -s "$work/own-list" "$shared/highsc$field.dat" || fail "the old list highsc$field.dat was changed"
  done
  cmp -s "$prefix/share/pluck-the-nimbo/highsc4.dat" "$shared/highsc4.dat" || fail "highsc4.dat was not added"
  leave_game
  for field in 0 1 2 3; do
    cmp -s "$work/own-list" "$shared/highsc$field.dat" || fail "the old list highsc$field.dat did not survive the game"
  done

  # Folders that cannot be made, named exactly as the file system holds them, letters
  # beyond ASCII too.
  echo "not a folder" > "$home/Spiele"
  mkdir -p "$home/locked"
  chmod 555 "$home/locked"
  launcher_options=(--data-dir "$home/Spiele/Größte")
  expect_refusal "a file above the folder" "$home/unused" \
    "The best times cannot be kept in \"$home/Spiele/Größte\": \"$home/Spiele\" is a file, not a folder."
  launcher_options=(--data-dir "$home/Spiele")
  expect_refusal "a file in the folder's place" "$home/unused" "\"$home/Spiele\" is a file, not a folder."
  launcher_options=(--data-dir "$home/locked/Größte")
  expect_refusal "a folder without permission" "$home/unused" "no permission to write in \"$home/locked\"" \
    "${as_ordinary_user[@]}"
  launcher_options=()
}

check_package() {
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" > /dev/null
  local game board deb
  game=$(echo "$work"/package/pluck-the-nimbo_*.deb)
  board=$(echo "$work"/package/nimbo-board_*.deb)
  [[ -f $game && -f $board ]] || fail "the packages were not made: $(ls "$work/package")"
  local game_needs board_needs
  game_needs=$(dpkg-deb -f "$game" Depends)
  board_needs=$(dpkg-deb -f "$board" Depends)
  [[ $game_needs == *libsdl2-2.0-0* ]] || fail "the game's package does not depend on libsdl2-2.0-0: $game_needs"
  [[ $game_needs != *libpqxx* && $game_needs != *libsqlite3* ]] ||
    fail "the game's package depends on the board's libraries: $game_needs"
  [[ $board_needs == *libpqxx* && $board_needs == *libsqlite3* ]] ||
    fail "the board's package does not depend on its libraries: $board_needs"
  [[ $board_needs != *libsdl2* ]] || fail "the board's package depends on SDL: $board_needs"
  diff -u <(sed 's|^|usr/|' "$expected_files") \
    <(for deb in "$game" "$board"; do dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}'; done | sed 's|^\./||' | sort) ||
    fail "the packages' files differ from an installation under /usr"
  dpkg-deb -x "$board" "$work/board-root"
  board_answers_help "$work/board-root/usr/bin/nimbo-board"
  local status=0
  for deb in "$game" "$board"; do
    lintian --fail-on error "$deb" > "$work/lintian" 2>&1 || status=$?
    grep -v "^running with root privileges" "$work/lintian" || true
  done
  [[ $status == 0 ]] || fail "lintian found errors"
}

"check_$check"
echo "$check: ok"
