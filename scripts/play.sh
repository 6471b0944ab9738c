#!/usr/bin/env bash
# Installs dependencies, builds the runner and plays the bundled game.
set -euo pipefail
cd "$(dirname "$0")/.."
# The packages are installed (apt-get update and install) on every run;
# ZV_SKIP_DEPS=1 skips that, and ./build/runner plays the built demo directly.
if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then
  echo "play.sh: installing the build packages (ZV_SKIP_DEPS=1 skips this)" >&2
  bash scripts/install-deps.sh
fi
bash scripts/build.sh build -DZV_BUILD_TESTS=OFF
# Without a display the game still runs, in a virtual X server.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./build/runner "$@"
fi
exec ./build/runner "$@"
