#!/usr/bin/env bash
# Checks every #include "x/..." line under src/ against layers.txt: a file may
# include its own subsystem's headers and the public headers of the subsystems
# listed above its own. Prints each offending line and exits 1 when any is found.
# Usage: tools/check_layers.sh [SOURCE_ROOT (default: src beside this script)] [LAYERS_FILE]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-$here/src}"
layers="${2:-$here/layers.txt}"
[ -d "$root" ] || { echo "check_layers: no source folder $root" >&2; exit 2; }
[ -f "$layers" ] || { echo "check_layers: no layer file $layers" >&2; exit 2; }

find "$root" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z |
  xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' |
  awk -v root="$root/" -v layers="$layers" '
    BEGIN {
      n = 0
      while ((getline line < layers) > 0) {
        sub(/#.*/, "", line)
        m = split(line, f, /[ \t]+/)
        k = 0
        for (i = 1; i <= m; i++) if (f[i] != "") w[++k] = f[i]
        if (k == 0) continue
        rank[w[1]] = ++n
        pub[w[1]] = ""
        for (i = 2; i <= k; i++) pub[w[1]] = pub[w[1]] " " w[i]
      }
      bad = 0
    }
    function globre(g) { gsub(/\./, "\\.", g); gsub(/\*/, "[^/]*", g); return "^" g "$" }
    function public_header(sub_, path,   m, i, g) {
      m = split(pub[sub_], g, " ")
      for (i = 1; i <= m; i++) if (g[i] != "" && path ~ globre(g[i])) return 1
      return 0
    }
    {
      # file:line:text
      colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
      colon = index(rest, ":"); lineno = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
      rel = file; sub("^" root, "", rel)
      split(rel, parts, "/"); from = parts[1]
      if (!(from in rank)) { printf "%s:%s: subsystem %s is not in the layer file\n", rel, lineno, from; bad = 1; next }
      inc = text; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
      if (inc !~ /\//) next
      split(inc, ip, "/"); to = ip[1]
      if (to == from) next
      if (!(to in rank)) next
      if (rank[to] > rank[from]) {
        printf "%s:%s: %s is below %s and may not include %s\n", rel, lineno, from, to, inc; bad = 1
      } else if (!public_header(to, inc)) {
        printf "%s:%s: %s is not a public header of %s\n", rel, lineno, inc, to; bad = 1
      }
    }
    END { exit bad }'
