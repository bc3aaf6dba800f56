#!/usr/bin/env bash
# The page in headless Chromium against the real service and the fake inference server.
# Exit 77 (skipped) where Chromium, Node.js or the playwright-core package cannot be had.
set -u
BUILD="$(cd "${1:?build dir}" && pwd)"
HERE="$(cd "$(dirname "$0")" && pwd)"

CHROME="${ZERAFIN_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
if [ -z "$CHROME" ]; then echo "SKIP: Chromium not found (install Debian's chromium)"; exit 77; fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then echo "SKIP: Node.js/npm not found"; exit 77; fi

NODE_DIR="$BUILD/browser_node"
if [ ! -d "$NODE_DIR/node_modules/playwright-core" ]; then
  mkdir -p "$NODE_DIR"
  cp "$HERE/package.json" "$NODE_DIR/package.json"
  if ! (cd "$NODE_DIR" && npm install --no-audit --no-fund --loglevel=error >/dev/null 2>&1); then
    echo "SKIP: playwright-core could not be installed from npm"; exit 77
  fi
fi
cp "$HERE/page_test.mjs" "$NODE_DIR/page_test.mjs"

WORK="$(mktemp -d)"
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

wait_port() {  # port seconds
  for _ in $(seq 1 $(( $2 * 10 ))); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 1 300); do port_busy 5001 || port_busy 5002 || break; sleep 0.1; done

# Fake inference server on the engine port: echoes each request's article.
mkdir -p "$WORK/engine" "$WORK/prog"
(cd "$WORK/engine" && exec "$BUILD/tests/fake_llama" -m model --host 127.0.0.1 --port 5002 -c 8192 -ngl 0 -np 1 >"$WORK/fake.log" 2>&1) &
PIDS+=($!)
wait_port 5002 10 || { echo "FAIL: fake inference server did not start"; cat "$WORK/fake.log"; exit 1; }

cp "$BUILD/zerafin" "$BUILD/webui.html" "$WORK/prog/"
(cd "$WORK/prog" && exec env ZERAFIN_CLAUDE_URL=http://127.0.0.1:9/v1/chat/completions ./zerafin >"$WORK/service.log" 2>&1) &
PIDS+=($!)
wait_port 5001 20 || { echo "FAIL: service did not start"; cat "$WORK/service.log"; exit 1; }
kill -0 "${PIDS[1]}" 2>/dev/null || { echo "FAIL: the service exited (port taken?)"; cat "$WORK/service.log"; exit 1; }

cd "$NODE_DIR"
if node page_test.mjs "http://127.0.0.1:5001/" "$BUILD/webui-screenshot.png" "$CHROME"; then
  exit 0
fi
echo "--- service log"; tail -n 40 "$WORK/service.log"
exit 1
