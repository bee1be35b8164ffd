#!/usr/bin/env bash
# Starts the app with the given files. Without a display it runs under Xvfb
# in its own D-Bus session, saves a screenshot and says where.
set -euo pipefail
APP=$(realpath "$1"); shift
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$APP" "$@"
fi

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SHOT=${SCREENSHOT:-$ROOT/build/screenshot.png}
WAIT=${SCREENSHOT_DELAY:-6}
mkdir -p "$(dirname "$SHOT")"
source "$ROOT/tools/xvfb.sh"
start_xvfb
trap stop_xvfb EXIT
export NO_AT_BRIDGE=1
dbus-run-session -- bash -c '
  "$1" "${@:4}" &
  pid=$!
  sleep "$3"
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  # With files, wait (up to 30 s more) until a tab names the window, then
  # give its first page a moment to draw.
  if [[ $# -gt 3 && -n $win ]]; then
    for _ in $(seq 1 60); do
      [[ $(xdotool getwindowname "$win" 2>/dev/null) != "Quellin PDF" ]] && break
      sleep 0.5
    done
    sleep 3
  fi
  import -window "${win:-root}" "$2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$APP" "$SHOT" "$WAIT" "$@"
echo "No display: ran the app under Xvfb; screenshot saved to $SHOT"
