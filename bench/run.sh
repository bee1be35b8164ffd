#!/usr/bin/env bash
# Runs the benchmarks; each prints ratios against a baseline measured in the
# same run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
cd "$ROOT"
source tools/xvfb.sh
start_xvfb
trap stop_xvfb EXIT
BENCH_HOME=$(mktemp -d /tmp/quellin-bench-home.XXXXXX)
export HOME=$BENCH_HOME XDG_DATA_HOME=$BENCH_HOME/data XDG_CACHE_HOME=$BENCH_HOME/cache \
  XDG_CONFIG_HOME=$BENCH_HOME/config NO_AT_BRIDGE=1 QUELLIN_BUILD_DIR=$BUILD_DIR
for bench in bench/*.mjs; do
  dbus-run-session -- node_modules/.bin/node "$bench"
done
for bench in bench/*.sh; do
  [[ $bench == bench/run.sh ]] && continue
  bash "$bench" "$BUILD_DIR"
done
rm -rf "$BENCH_HOME"
