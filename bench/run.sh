#!/usr/bin/env bash
# Runs the benchmarks, each in a headless session of its own
# (tests/lib/session.sh); each prints ratios against a baseline measured in
# the same run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
cd "$ROOT"
export QUELLIN_BUILD_DIR=$BUILD_DIR
for bench in bench/*.mjs; do
  bash tests/lib/session.sh node_modules/.bin/node "$bench"
done
for bench in bench/*.sh; do
  [[ $bench == bench/run.sh ]] && continue
  bash "$bench" "$BUILD_DIR"
done
