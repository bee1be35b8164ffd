#!/usr/bin/env bash
# Runs the end-to-end tests: the real binary under a private Xvfb display and
# D-Bus session bus, driven by WebKitWebDriver.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
shift || true
cd "$ROOT"
source tools/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

# A private home for the web view's data and the desktop's registrations.
E2E_HOME=$(mktemp -d /tmp/quellin-e2e-home.XXXXXX)
export HOME=$E2E_HOME XDG_DATA_HOME=$E2E_HOME/.local/share XDG_CONFIG_HOME=$E2E_HOME/.config \
  XDG_CACHE_HOME=$E2E_HOME/.cache XDG_RUNTIME_DIR=$E2E_HOME/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 QUELLIN_BUILD_DIR=$BUILD_DIR GDK_BACKEND=x11
status=0
dbus-run-session -- node_modules/.bin/node --test --test-concurrency=1 "${@:-tests/e2e/*.test.mjs}" || status=$?
rm -rf "$E2E_HOME"
exit $status
