#!/usr/bin/env bash
# Runs the benchmarks and prints one table of ratios against baselines
# measured in the same run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
cd "$ROOT"
source tools/xvfb.sh
start_xvfb
trap stop_xvfb EXIT
BENCH_HOME=$(mktemp -d /tmp/quellin-bench-home.XXXXXX)
export HOME=$BENCH_HOME XDG_DATA_HOME=$BENCH_HOME/data XDG_CACHE_HOME=$BENCH_HOME/cache \
  XDG_CONFIG_HOME=$BENCH_HOME/config NO_AT_BRIDGE=1 QUELLIN_BUILD_DIR=$BUILD_DIR GDK_BACKEND=x11
status=0
dbus-run-session -- node_modules/.bin/node bench/run.mjs || status=$?
rm -rf "$BENCH_HOME"
exit $status
