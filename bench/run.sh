#!/usr/bin/env bash
# Runs the benchmarks in a headless session of their own (tests/lib/session.sh)
# and prints one table of ratios against baselines
# measured in the same run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
cd "$ROOT"
export QUELLIN_BUILD_DIR=$BUILD_DIR
bash tests/lib/session.sh node_modules/.bin/node bench/run.mjs
