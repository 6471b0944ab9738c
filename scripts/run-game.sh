#!/usr/bin/env bash
# Plays a game file of one's own without touching the bundled one.
# Usage: scripts/run-game.sh GAME_FILE [runner options...]
#
# The runner always plays assets/game.unx beside its executable, and every
# build writes the demo to build/assets/game.unx. So this builds the runner
# if needed, copies it into a private folder with GAME_FILE as
# assets/game.unx (and the audiogroup*.dat files beside GAME_FILE, which the
# game loads from the same folder), and plays it there, under a virtual X
# server when there is no display. The folder is removed afterwards; the
# runner's exit status is this command's. A missing or malformed file gets the
# runner's own message and status. ZV_SKIP_DEPS=1 skips the package
# installation of a first build; ZV_BUILD_DIR names the build folder (build).
set -euo pipefail
if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: scripts/run-game.sh GAME_FILE [runner options...]" >&2
  exit 2
fi
game="$1"
shift
case "$game" in /*) ;; *) game="$PWD/$game" ;; esac
cd "$(dirname "$0")/.."
build="${ZV_BUILD_DIR:-build}"

# A first build configures the tree as scripts/play.sh does; later ones only
# bring the runner up to date, whatever the tree was configured with.
if [ ! -f "$build/build.ninja" ]; then
  if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then bash scripts/install-deps.sh; fi
  cmake -S . -B "$build" -G Ninja -DZV_BUILD_TESTS=OFF
fi
cmake --build "$build" --target runner --parallel "${ZV_JOBS:-$(nproc)}" >/dev/null ||
  cmake --build "$build" --target runner --parallel 1

folder="$(mktemp -d "${TMPDIR:-/tmp}/vuziri-game.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
cp "$build/runner" "$folder/runner"
mkdir "$folder/assets"
# A missing file is left missing: the runner says so itself.
if [ -f "$game" ]; then
  cp "$game" "$folder/assets/game.unx"
  for group in "$(dirname "$game")"/audiogroup*.dat; do
    [ -f "$group" ] && cp "$group" "$folder/assets/"
  done
fi

status=0
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$folder/runner" "$@" || status=$?
else
  "$folder/runner" "$@" || status=$?
fi
exit "$status"
