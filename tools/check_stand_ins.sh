#!/usr/bin/env bash
# Finds stand-ins left behind: a function or variable defined weakly in one
# subsystem library and strongly in another (or the same). The runner links
# the libraries as a rescanned group, so once the weak stand-in is linked the
# real definition's object file is never pulled in and the stand-in silently
# wins. Prints each such symbol and exits 1 when any is found.
# Usage: tools/check_stand_ins.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: check_stand_ins.sh BUILD_DIR}"
mapfile -t libs < <(find "$build/src" -name 'libzv_*.a' | sort)
[ "${#libs[@]}" -gt 0 ] || { echo "check_stand_ins: no libraries under $build/src" >&2; exit 2; }
found="$(
  for lib in "${libs[@]}"; do
    nm -C --defined-only "$lib" 2>/dev/null |
      awk 'NF >= 3 && $2 ~ /^[WVTDBR]$/ { k = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); print k "\t" $0 }'
  done | sort -u |
    awk -F'\t' '$1 == "W" || $1 == "V" { weak[$2] = 1 } $1 ~ /^[TDBR]$/ { strong[$2] = 1 }
                END { for (s in weak) if (s in strong) print s }' | sort
)"
if [ -n "$found" ]; then
  echo "Weak stand-ins that hide a real definition (delete the stand-in):"
  echo "$found"
  exit 1
fi
