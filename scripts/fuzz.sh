#!/usr/bin/env bash
# Builds a libFuzzer target with clang under AddressSanitizer and UBSan in
# build-fuzz and fuzzes it for a bounded time. The loader's target also gets a
# small seed corpus of valid data files.
# Usage: scripts/fuzz.sh [SECONDS (default 30)] [TARGET (default fuzz_loader)] [extra libFuzzer options...]
# The build folder is build-fuzz unless ZV_FUZZ_BUILD_DIR names another.
# Needs the Debian packages clang and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
target="${1:-fuzz_loader}"
shift || true
dir="${ZV_FUZZ_BUILD_DIR:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DZV_BUILD_TESTS=OFF \
  -DZV_BUILD_FUZZ=ON \
  -DZV_SANITIZE=address,undefined,fuzzer-no-link
cmake --build "$dir" --target "$target" zvwrite make_demo_game --parallel "$(nproc)"

corpus="$dir/fuzz-corpus-$target"
mkdir -p "$corpus"
if [ "$target" != fuzz_loader ]; then
  exec "$dir/fuzz/$target" "$corpus" -max_total_time="$seconds" -artifact_prefix="$dir/" -print_final_stats=1 "$@"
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
code gml_Script_add
push.i 1
push.i 2
add.i.i
popz.i
end
code gml_Script_greet
push.s "hello"
conv.s.v
call.i show_debug_message, 1
popz.v
end
script add gml_Script_add
script -
glob gml_Script_greet
gameend gml_Script_add
timeline tl 0:gml_Script_add 5:gml_Script_greet
DESC
write_seed old_code <<'DESC'
version 13
game_name "Old"
project_name "old"
code gml_Script_x
push.v self.x
pop.v.v global.y
end
script x gml_Script_x
DESC
write_seed oldest <<'DESC'
version 7
project_name "oldest"
room_order 0
DESC

# libFuzzer exits non-zero when it finds a crash; the reproducer is left in $dir.
exec "$dir/fuzz/fuzz_loader" "$corpus" "$seeds" -max_total_time="$seconds" -artifact_prefix="$dir/" -print_final_stats=1 "$@"
