#!/usr/bin/env bash
# Builds a libFuzzer target with clang under AddressSanitizer and UBSan in
# build-fuzz, runs it over the inputs committed in fuzz/corpus/TARGET (each
# once, as regression inputs), then fuzzes it for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS (default 60)] [TARGET (default fuzz_loader)] [extra libFuzzer options...]
# The build folder is build-fuzz unless ZV_FUZZ_BUILD_DIR names another.
# The random seed is libFuzzer's own fresh one (it prints it as "Seed: N")
# unless ZV_FUZZ_SEED names one; the extra options come last and win.
# Inputs found while fuzzing go to the working corpus in the build folder,
# never into fuzz/corpus; copy one there by hand to keep it.
# ZV_FUZZ_STEP=build only builds (every target named after SECONDS, so that
# several can then run side by side without building at once); ZV_FUZZ_STEP=run
# only runs, from a tree built before. ZV_JOBS bounds the build jobs.
# Needs the Debian packages clang and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
target="${1:-fuzz_loader}"
shift || true
dir="${ZV_FUZZ_BUILD_DIR:-build-fuzz}"
step="${ZV_FUZZ_STEP:-all}"

if [ "$step" != run ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DZV_BUILD_TESTS=OFF \
    -DZV_BUILD_FUZZ=ON \
    -DZV_SANITIZE=address,undefined,fuzzer-no-link
  targets=("$target")
  if [ "$step" = build ]; then targets+=("$@"); fi
  cmake --build "$dir" --target "${targets[@]}" zvwrite make_demo_game --parallel "${ZV_JOBS:-$(nproc)}"
fi
if [ "$step" = build ]; then exit 0; fi
fuzzer="$dir/fuzz/$target"

# Regression: every committed input once. A crash or a run past the timeout
# (every input takes milliseconds) is a fault that came back.
committed="fuzz/corpus/$target"
inputs=()
if [ -d "$committed" ]; then
  while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$committed" -type f -print0 | sort -z)
fi
if [ "${#inputs[@]}" -gt 0 ]; then
  echo "== $target: ${#inputs[@]} committed inputs"
  "$fuzzer" -timeout=10 -artifact_prefix="$dir/" "${inputs[@]}"
fi

corpus="$dir/fuzz-corpus-$target"
mkdir -p "$corpus"
sources=("$corpus")
if [ -d "$committed" ]; then sources+=("$committed"); fi
fuzz() {
  # libFuzzer adds what it finds to the first folder only; the others are read.
  # It exits non-zero when it finds a crash; the reproducer is left in $dir.
  echo "== $target: fuzzing for ${seconds}s"
  "$fuzzer" "${sources[@]}" "$@" -max_total_time="$seconds" -seed="${ZV_FUZZ_SEED:-0}" -timeout=10 \
    -artifact_prefix="$dir/" -print_final_stats=1 "${options[@]+"${options[@]}"}"
}
options=("$@")
if [ "$target" != fuzz_loader ]; then
  fuzz
  exit
fi

# Seeds: the demo game and a few files of other format versions and contents.
seeds="$dir/fuzz-seeds"
mkdir -p "$seeds"
"$dir/tools/make_demo_game" "$seeds/demo.unx"
write_seed() {
  local name="$1"
  "$dir/tools/zvwrite" /dev/stdin "$seeds/$name.unx"
}
write_seed scripts <<'DESC'
version 15
game_name "Seed"
project_name "seed"
window 320 240
game_speed 30
room_order 0 1
constant VersionMajor 2
constant "@@DrawColour" 0xFF0000
code qxl_Script_add
push.i 1
push.i 2
add.i.i
popz.i
end
code qxl_Script_greet
push.s "hello"
conv.s.v
call.i show_debug_message, 1
popz.v
end
script add qxl_Script_add
script -
glob qxl_Script_greet
gameend qxl_Script_add
timeline tl 0:qxl_Script_add 5:qxl_Script_greet
DESC
write_seed old_code <<'DESC'
version 13
game_name "Old"
project_name "old"
code qxl_Script_x
push.v self.x
pop.v.v global.y
end
script x qxl_Script_x
DESC
write_seed oldest <<'DESC'
version 7
project_name "oldest"
room_order 0
DESC

fuzz "$seeds"
