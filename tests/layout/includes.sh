#!/usr/bin/env bash
# Every include between subsystems points down the layers:
#   service > review > pipeline > guard > cleanup > checks > numbers > engine = platform > common
# (the tools may include anything), and the includes between subsystems make no cycle (two
# subsystems of one layer may not include each other, nor may a longer ring close). Prints each
# include that points up and each cycle, and fails on any.
set -u
cd "${1:-$(dirname "$0")/../..}/src" || exit 2
rank() {
  case "$1" in
    common) echo 0 ;; platform | engine) echo 1 ;; numbers) echo 2 ;;
    checks) echo 3 ;; cleanup) echo 4 ;; guard) echo 5 ;; pipeline) echo 6 ;; review) echo 7 ;;
    service) echo 8 ;;
    *) echo -1 ;;
  esac
}
bad=0
edges=()  # "from to" for every subsystem that includes another
while IFS= read -r line; do
  file=${line%%:*}
  inc=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")
  from=${file%%/*}
  to=${inc%%/*}
  [ "$from" = tools ] && continue
  [ "$inc" = "$to" ] && continue  # not a subsystem header
  rf=$(rank "$from")
  rt=$(rank "$to")
  if [ "$rf" -lt 0 ] || [ "$rt" -lt 0 ]; then
    echo "unknown subsystem: $file includes $inc"
    bad=1
  elif [ "$rt" -gt "$rf" ]; then
    echo "points up: $file includes $inc"
    bad=1
  fi
  [ "$from" != "$to" ] && edges+=("$from $to")
done < <(grep -rHE '^#include "' --include='*.cpp' --include='*.h' .  | sed 's#^\./##')

# The subsystem graph sorted: tsort names the members of each cycle it finds. For every cycle
# member, the includes that close the ring are the ones to another member.
if [ ${#edges[@]} -gt 0 ]; then
  loops=$(printf '%s\n' "${edges[@]}" | sort -u | tsort 2>&1 >/dev/null | sed -n 's/^tsort: \([a-z_]*\)$/\1/p')
  if [ -n "$loops" ]; then
    echo "include cycle between subsystems: $(tr '\n' ' ' <<<"$loops")"
    for a in $loops; do
      for b in $loops; do
        [ "$a" = "$b" ] && continue
        grep -rlE "^#include \"$b/" --include='*.cpp' --include='*.h' "$a" 2>/dev/null | sed "s#^#  $a -> $b: #"
      done
    done
    bad=1
  fi
fi
[ "$bad" = 0 ] && echo "every include points down, and no cycle"
exit "$bad"
