#!/usr/bin/env bash
# Checks that calls run one way at link time: each subsystem library, linked
# whole into a small program with only the libraries below it in the layer
# order (the link_check_<subsystem> targets), leaves no symbol undefined.
# Prints the undefined symbols of each subsystem that fails and exits 1 when
# any does.
# Usage: tools/check_links.sh BUILD_DIR [SUBSYSTEM...]
set -euo pipefail
build="${1:?usage: check_links.sh BUILD_DIR [SUBSYSTEM...]}"
shift
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  subsystems=("$@")
else
  mapfile -t subsystems < <(sed 's/#.*//' "$here/layers.txt" | awk 'NF > 0 && $1 != "main" { print $1 }')
fi
jobs="${ZV_JOBS:-$(nproc)}"
failed=0
for sub in "${subsystems[@]}"; do
  log="$(mktemp)"
  if cmake --build "$build" --target "link_check_$sub" --parallel "$jobs" >"$log" 2>&1; then
    echo "link check $sub: passed"
  else
    failed=1
    echo "link check $sub: FAILED; symbols it needs from above:"
    grep -oE "undefined reference to \`[^']+'" "$log" | sed -E "s/undefined reference to \`(.*)'/  \1/" | sort -u ||
      tail -n 30 "$log"
  fi
  rm -f "$log"
done
exit "$failed"
