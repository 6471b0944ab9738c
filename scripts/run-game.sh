#!/usr/bin/env bash
# Plays a game file of one's own without touching the bundled one.
# Usage: scripts/run-game.sh GAME_FILE [runner options...]
#
# The runner always plays assets/game.unx beside its executable, and every
# build writes the demo to build/assets/game.unx. So this builds the runner
# if needed, copies it into a private folder, copies everything in the folder
# GAME_FILE lies in into that folder's assets/ (the files a game reads beside
# its data file: audio groups, streamed Ogg files, included files, extension
# libraries, gamecontrollerdb.txt, options.ini), puts GAME_FILE there as
# assets/game.unx, and plays it, under a virtual X server when there is no
# display. Keep a game in a folder of its own: the whole folder is copied.
# The private folder is removed afterwards; the runner's exit status is this
# command's. A missing file or a folder is refused here with status 1; a
# file that is no game gets the runner's own message and status.
# ZV_SKIP_DEPS=1 skips the package installation of a first build;
# ZV_BUILD_DIR names the build folder (build); ZV_RUNNER, a runner to use
# instead of building one.
set -euo pipefail
if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: scripts/run-game.sh GAME_FILE [runner options...]" >&2
  exit 2
fi
game="$1"
shift
case "$game" in /*) ;; *) game="$PWD/$game" ;; esac
if [ -d "$game" ]; then
  echo "run-game.sh: $game is a folder, not a game data file" >&2
  exit 1
fi
if [ ! -f "$game" ]; then
  echo "run-game.sh: $game: no such file" >&2
  exit 1
fi
runner="${ZV_RUNNER:-}"
case "$runner" in ""|/*) ;; *) runner="$PWD/$runner" ;; esac

cd "$(dirname "$0")/.."
build="${ZV_BUILD_DIR:-build}"

# ZV_RUNNER names a runner executable to play with (a stripped release copy,
# say); nothing is built then. Otherwise a first build configures the tree as
# scripts/play.sh does and shows its progress (it takes a few minutes); later
# ones only bring the runner up to date, quietly, whatever the tree was
# configured with. Build output goes to standard error, so that standard
# output holds what the game prints.
if [ -n "$runner" ]; then
  if [ ! -x "$runner" ] || [ -d "$runner" ]; then
    echo "run-game.sh: ZV_RUNNER=$runner is not an executable" >&2
    exit 2
  fi
else
  if [ ! -f "$build/build.ninja" ]; then
    if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then bash scripts/install-deps.sh >&2; fi
    cmake -S . -B "$build" -G Ninja -DZV_BUILD_TESTS=OFF >&2
  fi
  if [ ! -x "$build/runner" ]; then
    echo "run-game.sh: building the runner in $build (the first build takes a few minutes)" >&2
    cmake --build "$build" --target runner --parallel "${ZV_JOBS:-$(nproc)}" >&2
  else
    cmake --build "$build" --target runner --parallel "${ZV_JOBS:-$(nproc)}" >/dev/null ||
      cmake --build "$build" --target runner --parallel 1 >&2
  fi
  runner="$build/runner"
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/vuziri-game.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
cp "$runner" "$folder/runner"
mkdir "$folder/assets"
cp -R "$(dirname "$game")/." "$folder/assets/"
rm -rf "$folder/assets/game.unx"
cp "$game" "$folder/assets/game.unx"

status=0
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$folder/runner" "$@" || status=$?
else
  "$folder/runner" "$@" || status=$?
fi
exit "$status"
