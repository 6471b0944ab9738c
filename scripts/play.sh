#!/usr/bin/env bash
# Installs dependencies, builds the runner and plays the bundled game.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh build -DZV_BUILD_TESTS=OFF
exec ./build/runner "$@"
