#!/usr/bin/env bash
# Runs the end-to-end tests: the real binary in a headless session of its own
# (tests/lib/session.sh), driven by WebKitWebDriver.
#
#   bash tests/e2e/run.sh [BUILD_DIR] [TEST_FILE...]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
shift || true
cd "$ROOT"
export QUELLIN_BUILD_DIR=$BUILD_DIR
exec bash tests/lib/session.sh node_modules/.bin/node --test --test-concurrency=1 \
  "${@:-tests/e2e/*.test.mjs}"
