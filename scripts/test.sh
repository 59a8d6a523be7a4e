#!/usr/bin/env bash
# Sets everything up, then runs every test level: host (CTest), front end (Vitest), end to end.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash "$ROOT/scripts/setup.sh" || { echo "test: set-up failed" >&2; exit 1; }
BUILD_DIR="${OSTREL_BUILD_DIR:-$ROOT/build}"
status=0

echo "== host tests"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)") || status=1

echo "== front-end tests"
npx vitest run || status=1

echo "== end-to-end tests"
OSTREL_BINARY="$BUILD_DIR/src/ostrel" node --test --test-concurrency=1 tests/e2e/*.test.mjs || status=1

exit $status
