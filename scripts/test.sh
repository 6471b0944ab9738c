#!/usr/bin/env bash
# Installs dependencies, builds, and runs the whole test suite: once as a normal
# build, the multi-threaded stress tests (tests/*/test_*threads*.cpp) under
# ThreadSanitizer, each fuzz target for a short while, and everything again
# under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then bash scripts/install-deps.sh; fi
jobs="$(nproc)"

bash scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

tsan_targets=()
for f in tests/*/test_*threads*.cpp; do
  [ -e "$f" ] || continue
  folder="$(basename "$(dirname "$f")")"
  tsan_targets+=("${folder}_$(basename "$f" .cpp)")
done
if [ "${#tsan_targets[@]}" -gt 0 ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE=thread
  cmake --build build-tsan --parallel "$jobs" --target "${tsan_targets[@]}"
  for t in "${tsan_targets[@]}"; do
    echo "== ThreadSanitizer: $t"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "build-tsan/tests/$t"
  done
fi

# Every fuzz target, briefly: malformed input must never crash. A fixed seed
# and run count keep the test run repeatable; scripts/fuzz.sh alone explores
# freely.
for target in fuzz/fuzz_*.cpp; do
  [ -e "$target" ] || continue
  bash scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-120}" "$(basename "$target" .cpp)" -seed=1 -runs="${ZV_FUZZ_RUNS:-60000}"
done

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
