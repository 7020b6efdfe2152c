#!/usr/bin/env bash
# Starts the program from the build tree given as $1. Any further arguments
# are passed to the program.
set -euo pipefail
build=${1:-build}; shift || true
prog="$build/app/VexICQTolvaner"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset); the program needs a desktop session." >&2
  echo "run: it was built as $prog; start it from a desktop, or set QT_QPA_PLATFORM=offscreen to try it headless." >&2
  exit 1
fi
exec "$prog" "$@"
