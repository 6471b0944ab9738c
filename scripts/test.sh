#!/usr/bin/env bash
# Installs dependencies, builds, and runs the whole test suite: once as a normal
# build, the multi-threaded stress tests (tests/*/test_*threads*.cpp) under
# ThreadSanitizer, each fuzz target for a short while, and everything again
# under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then bash scripts/install-deps.sh; fi

# Window and drawing tests need an X server: without one, everything runs
# again under a virtual one at 24-bit depth (its default is 8-bit).
if [ -z "${DISPLAY:-}" ] && [ "${ZV_UNDER_XVFB:-0}" != "1" ]; then
  exec env ZV_SKIP_DEPS=1 ZV_UNDER_XVFB=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -ac" bash "$0" "$@"
fi
jobs="$(nproc)"

# The layer order of the subsystems (layers.txt) before anything is built.
bash tools/check_layers.sh

bash scripts/build.sh build
# A stand-in left beside its real definition would win at link time.
bash tools/check_stand_ins.sh build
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

# Every fuzz target: first its committed inputs in fuzz/corpus (faults found
# before must stay fixed), then new inputs for ZV_FUZZ_SECONDS (default 60)
# from a fresh random seed, printed as "Seed: N" so that a failure can be
# replayed with ZV_FUZZ_SEED=N. ZV_FUZZ_RUNS, when set, also bounds the runs.
fuzz_runs=()
if [ -n "${ZV_FUZZ_RUNS:-}" ]; then fuzz_runs=(-runs="$ZV_FUZZ_RUNS"); fi
for target in fuzz/fuzz_*.cpp; do
  [ -e "$target" ] || continue
  bash scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-60}" "$(basename "$target" .cpp)" "${fuzz_runs[@]+"${fuzz_runs[@]}"}"
done

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=address,undefined
# Every test runs under AddressSanitizer and UBSan. Leaks are checked in the
# test programs that never load the GL driver: the driver's own allocations
# (Mesa, its LLVM, Xlib) cannot be told apart from ours once it is unloaded,
# and walking its frames slowly deadlocks its code generator.
leak_checked='^(foundation|runtime|script|data|io|objects|rooms|core|audio|tools)$'
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs" -L "$leak_checked"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs" -LE "$leak_checked"
