#!/usr/bin/env bash
# A browser test in headless Chromium against the real service and the fakes:
#   run.sh BUILD_DIR [NAME [ARGS...]]   runs tests/browser/NAME_test.mjs (default "page") with ARGS
# Exit 77 (skipped) where Chromium, Node.js or the playwright-core package cannot be had.
set -u
BUILD="$(cd "${1:?build dir}" && pwd)"
NAME="${2:-page}"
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
cp "$HERE"/*.mjs "$NODE_DIR/"

cd "$NODE_DIR" && ZERAFIN_CHROMIUM_EXE="$CHROME" exec node "${NAME}_test.mjs" "$BUILD" "${@:3}"
