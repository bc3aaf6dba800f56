#!/usr/bin/env bash
# Every include between subsystems points down the layers:
#   service > review > pipeline > cleanup = checks > numbers > engine = platform > common
# (the tools may include anything). Prints each include that points up and fails on any.
set -u
cd "${1:-$(dirname "$0")/../..}/src" || exit 2
rank() {
  case "$1" in
    common) echo 0 ;; platform | engine) echo 1 ;; numbers) echo 2 ;;
    checks | cleanup) echo 3 ;; pipeline) echo 4 ;; review) echo 5 ;; service) echo 6 ;;
    *) echo -1 ;;
  esac
}
bad=0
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
done < <(grep -rHE '^#include "' --include='*.cpp' --include='*.h' .  | sed 's#^\./##')
[ "$bad" = 0 ] && echo "every include points down"
exit "$bad"
