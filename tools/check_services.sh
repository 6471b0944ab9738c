#!/usr/bin/env bash
# Checks the service tables (structs named <Subsystem>Host of Service entries
# in the headers under src/): each entry's name text is "<Table>.<member>",
# so the line that stops a call to an unfilled entry names the right one, and
# each entry is filled by an owner's serve step (src/<owner>/serve_*.cpp), so
# none is left to stop the process the first time its path runs. Prints each
# offending entry and exits 1 when any is found.
# Usage: tools/check_services.sh [SOURCE_ROOT (default: src beside this script)]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-$here/src}"
[ -d "$root" ] || { echo "check_services: no source folder $root" >&2; exit 2; }

mapfile -t headers < <(find "$root" -type f -name '*.h' | sort)
mapfile -t serves < <(find "$root" -type f -name 'serve_*.cpp' | sort)
[ "${#headers[@]}" -gt 0 ] || exit 0
fills="$(cat /dev/null "${serves[@]+"${serves[@]}"}")"

bad=0
while IFS=$'\t' read -r table member text; do
  [ -n "$table" ] || continue
  if [ "$text" != "$table.$member" ]; then
    echo "$table.$member: its name text is \"$text\""
    bad=1
  fi
  instance="${table%Host}_Host"
  if ! grep -qF "$instance.$member.Fill(" <<<"$fills"; then
    echo "$table.$member: no serve step fills it"
    bad=1
  fi
done < <(perl -0777 -ne '
  while (/struct\s+(\w+Host)\s*\{(.*?)\n\};/sg) {
    my ($table, $body) = ($1, $2);
    while ($body =~ /Service<.*?>\s+(\w+)\s*\{\s*"([^"]*)"\s*\}/sg) { print "$table\t$1\t$2\n"; }
  }' "${headers[@]}")
exit "$bad"
