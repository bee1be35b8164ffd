#!/usr/bin/env bash
# Runs a command in a headless desktop session of its own, as the end-to-end
# tests, the benchmarks and `make run` without a display need it:
#
#   bash tests/lib/session.sh COMMAND [ARGS...]
#
# - a private Xvfb display, numbered from XVFB_FIRST_DISPLAY (default 91) up to
#   the first free one, so that parallel runs do not collide;
# - a private home with its own XDG folders (data, config, cache, runtime), so
#   the web view's storage and desktop registrations start empty and vanish
#   afterwards;
# - a private D-Bus session bus (the single-instance guard needs one);
# - no accessibility bus (the tests that read the accessibility tree start one:
#   tests/e2e/lib/atspi.mjs), and the X11 backend of GTK.
#
# The command's exit status is the script's. Everything is removed on exit.
set -euo pipefail

if (($# == 0)); then
  echo "usage: bash tests/lib/session.sh COMMAND [ARGS...]" >&2
  exit 2
fi

XVFB_PID=
SESSION_HOME=
cleanup() {
  if [[ -n $XVFB_PID ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  if [[ -n $SESSION_HOME ]]; then
    chmod -R u+rwX "$SESSION_HOME" 2>/dev/null || true
    rm -rf "$SESSION_HOME"
  fi
}
trap cleanup EXIT

n=${XVFB_FIRST_DISPLAY:-91}
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$n"
for _ in $(seq 1 50); do
  [[ -e /tmp/.X11-unix/X$n ]] && break
  sleep 0.1
done
if [[ ! -e /tmp/.X11-unix/X$n ]]; then
  echo "Xvfb did not start on :$n" >&2
  exit 1
fi

SESSION_HOME=$(mktemp -d "${TMPDIR:-/tmp}/quellin-session.XXXXXX")
export HOME=$SESSION_HOME XDG_DATA_HOME=$SESSION_HOME/.local/share \
  XDG_CONFIG_HOME=$SESSION_HOME/.config XDG_CACHE_HOME=$SESSION_HOME/.cache \
  XDG_RUNTIME_DIR=$SESSION_HOME/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

status=0
dbus-run-session -- "$@" || status=$?
exit $status
