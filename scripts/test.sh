#!/usr/bin/env bash
# Installs dependencies, builds, and runs the whole test suite: once as a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then bash scripts/install-deps.sh; fi
jobs="$(nproc)"

bash scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
