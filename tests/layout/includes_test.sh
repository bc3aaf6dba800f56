#!/usr/bin/env bash
# The include check itself, on small source trees: a layered tree passes, an include that
# points up fails, and so does a cycle between two subsystems of one layer, which the layers
# alone allow.
set -u
script="$(cd "$(dirname "$0")" && pwd)/includes.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# tree NAME "FILE INCLUDED" ...: a tree under $tmp/NAME/src where FILE includes INCLUDED.
tree() {
  local name=$1
  shift
  for pair in "$@"; do
    local file=${pair% *} inc=${pair#* }
    mkdir -p "$(dirname "$tmp/$name/src/$file")"
    echo "#include \"$inc\"" >>"$tmp/$name/src/$file"
  done
}

# expect NAME RC PATTERN: the check on tree NAME exits with RC and prints PATTERN.
expect() {
  local out rc
  out=$(bash "$script" "$tmp/$1")
  rc=$?
  if [ "$rc" != "$2" ] || ! grep -q "$3" <<<"$out"; then
    echo "FAIL $1: exit $rc (want $2), output:"
    echo "$out"
    failed=1
  else
    echo "ok   $1"
  fi
}

tree layered "numbers/n.cpp common/text.h" "checks/c.cpp numbers/numbers.h" "cleanup/u.cpp checks/checks.h" \
  "guard/g.cpp cleanup/cleanup.h" "service/s.cpp guard/fact_guard.h" "tools/t.cpp service/service.h"
expect layered 0 "no cycle"

tree up "common/text.cpp numbers/numbers.h"
expect up 1 "points up: common/text.cpp includes numbers/numbers.h"

tree ring "checks/c.cpp cleanup/cleanup.h" "cleanup/u.cpp checks/checks.h" "pipeline/p.cpp checks/checks.h"
expect ring 1 "include cycle between subsystems: checks cleanup"
expect ring 1 "cleanup -> checks: cleanup/u.cpp"

tree pair "engine/e.cpp platform/process.h" "platform/p.cpp engine/engine.h"
expect pair 1 "include cycle between subsystems"

exit "$failed"
