#!/usr/bin/env bash
# Sets everything up and starts Ostrel. Arguments are PDF paths to open.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BIN="${OSTREL_BUILD_DIR:-$ROOT/build}/src/ostrel"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Ostrel in a virtual X display (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$BIN" "$@"
fi
exec "$BIN" "$@"
