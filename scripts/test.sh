#!/usr/bin/env bash
# Installs dependencies, builds, and runs the whole test suite: the layer
# check, the service check, a normal build with the tests switched on
# (whatever an earlier command configured), the link check, every unit and
# end-to-end test, the multi-threaded stress tests
# (tests/*/test_*threads*.cpp) under ThreadSanitizer, every fuzz target side
# by side, and every test again under AddressSanitizer + UBSan.
#
# Each stage writes its output to a log file and ends with one line saying
# what ran and whether it passed; a failing stage prints what failed (the
# failing tests' output, the compiler errors, the failing fuzz target's whole
# log) and the command stops there with status 1.
#
# Environment:
#   ZV_JOBS           parallel jobs for building, testing and fuzzing
#                     (default: the number of cores)
#   ZV_FUZZ_SECONDS   fuzzing time per target (default 60)
#   ZV_FUZZ_RUNS      also bounds each target's fuzzing runs, when set
#   ZV_SKIP_DEPS=1    skips the package installation
#   ZV_BUILD_DIR, ZV_TSAN_BUILD_DIR, ZV_ASAN_BUILD_DIR, ZV_FUZZ_BUILD_DIR
#                     the build folders (build, build-tsan, build-asan,
#                     build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ZV_SKIP_DEPS:-0}" != "1" ]; then bash scripts/install-deps.sh; fi

# Window and drawing tests need an X server: without one, everything runs
# again under a virtual one at 24-bit depth (its default is 8-bit).
if [ -z "${DISPLAY:-}" ] && [ "${ZV_UNDER_XVFB:-0}" != "1" ]; then
  exec env ZV_SKIP_DEPS=1 ZV_UNDER_XVFB=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -ac" bash "$0" "$@"
fi

jobs="${ZV_JOBS:-$(nproc)}"
export ZV_JOBS="$jobs"
build="${ZV_BUILD_DIR:-build}"
tsan="${ZV_TSAN_BUILD_DIR:-build-tsan}"
asan="${ZV_ASAN_BUILD_DIR:-build-asan}"
fuzzdir="${ZV_FUZZ_BUILD_DIR:-build-fuzz}"
export ZV_FUZZ_BUILD_DIR="$fuzzdir"
started=$SECONDS

# One summary line.
say() { echo "== $*"; }
# Ends the command after a failed stage.
fail() {
  say "$1: FAILED (total $((SECONDS - started)) s)"
  exit 1
}
# A log without the lines that only report progress (build steps, tests
# started and passed, the configure step's findings).
without_progress() {
  grep -v -E '^\[[0-9]+/[0-9]+\] |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed |^ *Start +[0-9]+: |^-- ' "$1" || true
}

# Configures and builds one tree, its output in DIR/test-logs/build.log.
# Usage: build_tree STAGE DIR [cmake args...] [-- targets...]
build_tree() {
  local stage="$1" dir="$2"; shift 2
  local args=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  if [ $# -gt 0 ]; then shift; targets=("$@"); fi
  mkdir -p "$dir/test-logs"
  local log="$dir/test-logs/build.log" t0=$SECONDS
  local build_args=(--build "$dir" --parallel "$jobs")
  if [ "${#targets[@]}" -gt 0 ]; then build_args+=(--target "${targets[@]}"); fi
  if ! { cmake -S . -B "$dir" -G Ninja "${args[@]+"${args[@]}"}" && cmake "${build_args[@]}"; } >"$log" 2>&1; then
    without_progress "$log"
    say "$stage: build of $dir failed (log: $log)"
    fail "$stage"
  fi
  say "$stage: $dir built in $((SECONDS - t0)) s"
}

# Runs ctest in DIR with the given options, its output in DIR/test-logs/LOG;
# adds the count of tests that passed to the variable `passed`. A run that
# finds no tests fails.
passed=0
run_ctest() {
  local stage="$1" dir="$2" log="$2/test-logs/$3"; shift 3
  mkdir -p "$dir/test-logs"
  if ! ctest --test-dir "$dir" --output-on-failure --no-tests=error --parallel "$jobs" "$@" >"$log" 2>&1; then
    without_progress "$log"
    say "$stage: tests failed in $dir (log: $log)"
    fail "$stage"
  fi
  local count
  count="$(sed -n -E 's/^100% tests passed, 0 tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)"
  passed=$((passed + ${count:-0}))
}

# --- The layer order of the subsystems (layers.txt), before anything is built.
mkdir -p "$build/test-logs"
if ! bash tools/check_layers.sh >"$build/test-logs/layers.log" 2>&1; then
  cat "$build/test-logs/layers.log"
  fail "layer check"
fi
say "layer check: passed"

# --- Every service-table entry is named after itself and filled by its owner.
if ! bash tools/check_services.sh >"$build/test-logs/services.log" 2>&1; then
  cat "$build/test-logs/services.log"
  fail "service check"
fi
say "service check: passed"

# --- The normal build, with the tests on whatever an earlier command chose.
build_tree build "$build" -DZV_BUILD_TESTS=ON

# Calls run one way: each subsystem library links with only the ones below it.
if ! bash tools/check_links.sh "$build" >"$build/test-logs/links.log" 2>&1; then
  cat "$build/test-logs/links.log"
  fail "link check"
fi
say "link check: passed"

# --- Unit and end-to-end tests. The interpreter differential compares whole
# game logs of two runs side by side on a loaded machine; a line that only
# the mixer's or the network's clock decided can differ once. A test that
# fails is run once more, and fails the stage when it fails again (a real
# difference repeats).
t0=$SECONDS
passed=0
run_ctest tests "$build" ctest.log --repeat until-pass:2
say "tests: $passed passed in $((SECONDS - t0)) s ($build)"

# --- The multi-threaded stress tests under ThreadSanitizer.
tsan_targets=()
for f in tests/*/test_*threads*.cpp; do
  [ -e "$f" ] || continue
  folder="$(basename "$(dirname "$f")")"
  tsan_targets+=("${folder}_$(basename "$f" .cpp)")
done
if [ "${#tsan_targets[@]}" -gt 0 ]; then
  build_tree ThreadSanitizer "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE=thread -DZV_BUILD_TESTS=ON \
    -- "${tsan_targets[@]}"
  t0=$SECONDS
  for t in "${tsan_targets[@]}"; do
    log="$tsan/test-logs/$t.log"
    if ! TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan/tests/$t" >"$log" 2>&1; then
      cat "$log"
      say "ThreadSanitizer: $t failed (log: $log)"
      fail ThreadSanitizer
    fi
  done
  say "ThreadSanitizer: ${#tsan_targets[@]} programs passed in $((SECONDS - t0)) s (${tsan_targets[*]})"
else
  say "ThreadSanitizer: no multi-threaded stress tests"
fi

# --- Every fuzz target, side by side (at most ZV_JOBS at once): first its
# committed inputs in fuzz/corpus (faults found before must stay fixed), then
# new inputs for ZV_FUZZ_SECONDS (default 60) from a fresh random seed. Each
# target's output goes to FUZZ_BUILD_DIR/fuzz-logs/TARGET.log; its line gives
# the seed, so that a failure can be replayed with ZV_FUZZ_SEED=N.
fuzz_targets=()
for f in fuzz/fuzz_*.cpp; do
  [ -e "$f" ] || continue
  fuzz_targets+=("$(basename "$f" .cpp)")
done
if [ "${#fuzz_targets[@]}" -gt 0 ]; then
  fuzz_logs="$fuzzdir/fuzz-logs"
  mkdir -p "$fuzz_logs"
  t0=$SECONDS
  if ! ZV_FUZZ_STEP=build bash scripts/fuzz.sh 0 "${fuzz_targets[@]}" >"$fuzz_logs/build.log" 2>&1; then
    without_progress "$fuzz_logs/build.log"
    say "fuzz: build of $fuzzdir failed (log: $fuzz_logs/build.log)"
    fail fuzz
  fi
  fuzz_runs=()
  if [ -n "${ZV_FUZZ_RUNS:-}" ]; then fuzz_runs=(-runs="$ZV_FUZZ_RUNS"); fi
  running=0
  for target in "${fuzz_targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    rm -f "$fuzz_logs/$target.status"
    (
      status=0
      ZV_FUZZ_STEP=run bash scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-60}" "$target" \
        "${fuzz_runs[@]+"${fuzz_runs[@]}"}" >"$fuzz_logs/$target.log" 2>&1 || status=$?
      echo "$status" >"$fuzz_logs/$target.status"
    ) &
    running=$((running + 1))
  done
  wait
  fuzz_failed=()
  for target in "${fuzz_targets[@]}"; do
    log="$fuzz_logs/$target.log"
    status="$(cat "$fuzz_logs/$target.status" 2>/dev/null || echo "?")"
    seed="$(sed -n -E 's/.*INFO: Seed: ([0-9]+).*/\1/p' "$log" | tail -n 1)"
    runs="$(sed -n -E 's/^stat::number_of_executed_units: ([0-9]+).*/\1/p' "$log" | tail -n 1)"
    if [ "$status" = 0 ]; then result=passed; else result="FAILED (status $status)"; fuzz_failed+=("$target"); fi
    echo "   $target: seed ${seed:-?}, ${runs:-?} runs, $result"
  done
  for target in "${fuzz_failed[@]+"${fuzz_failed[@]}"}"; do
    echo "---- $fuzz_logs/$target.log"
    cat "$fuzz_logs/$target.log"
  done
  if [ "${#fuzz_failed[@]}" -gt 0 ]; then
    say "fuzz: ${#fuzz_failed[@]} of ${#fuzz_targets[@]} targets failed (${fuzz_failed[*]}; logs in $fuzz_logs)"
    fail fuzz
  fi
  say "fuzz: ${#fuzz_targets[@]} targets passed, ${ZV_FUZZ_SECONDS:-60} s each, in $((SECONDS - t0)) s (logs in $fuzz_logs)"
fi

# --- Every test under AddressSanitizer and UBSan. Leaks are checked in the
# test programs that never load the GL driver: the driver's own allocations
# (Mesa, its LLVM, Xlib) cannot be told apart from ours once it is unloaded,
# and walking its frames slowly deadlocks its code generator.
# Its subsystem libraries are shared: linked statically, the tree holds the
# whole instrumented runtime once per test program (some 17 GB).
build_tree "AddressSanitizer+UBSan" "$asan" -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=address,undefined -DZV_BUILD_TESTS=ON \
  -DZV_SHARED_LIBS=ON
t0=$SECONDS
passed=0
leak_checked='^(foundation|runtime|script|data|io|objects|rooms|core|audio|tools)$'
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
  run_ctest "AddressSanitizer+UBSan" "$asan" ctest-leaks.log -L "$leak_checked"
# These drive real windows with X events and pace taps by the clock: on a
# loaded machine a sanitized runner can miss one, so like the normal stage a
# failing test runs once more (a real fault fails both times).
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest "AddressSanitizer+UBSan" "$asan" ctest-gl.log -LE "$leak_checked" --repeat until-pass:2
say "AddressSanitizer+UBSan: $passed tests passed in $((SECONDS - t0)) s ($asan)"
say "all stages passed in $((SECONDS - started)) s"
