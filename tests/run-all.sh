#!/usr/bin/env bash
# Runs every test suite and ends with one summary line. Suites: C++ unit tests
# (no display), engine/page tests in Node, end-to-end tests of the real binary.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${1:-$ROOT/build}")
cd "$ROOT"
LOG_DIR=$(mktemp -d /tmp/quellin-tests.XXXXXX)
passed=0 failed=0 skipped=0 status=0

count_node() { # log
  local p f s
  p=$(grep -E '^# pass [0-9]+' "$1" | tail -1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$1" | tail -1 | awk '{print $3}')
  s=$(grep -E '^# skipped [0-9]+' "$1" | tail -1 | awk '{print $3}')
  passed=$((passed + ${p:-0})); failed=$((failed + ${f:-0})); skipped=$((skipped + ${s:-0}))
}

echo "== C++ unit tests"
(cd "$BUILD_DIR" && ctest -L unit --output-on-failure -j2) 2>&1 | tee "$LOG_DIR/unit.log"
[[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$LOG_DIR/unit.log" | tail -1)
if [[ -n $line ]]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad)); failed=$((failed + bad))
else
  status=1
fi

echo "== C++ unit tests and fuzz seeds under AddressSanitizer and UndefinedBehaviorSanitizer"
if [[ -d $BUILD_DIR/sanitize ]]; then
  (cd "$BUILD_DIR/sanitize" && ctest -L 'unit|fuzz' --output-on-failure -j2) 2>&1 |
    tee "$LOG_DIR/sanitize.log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$LOG_DIR/sanitize.log" | tail -1)
  if [[ -n $line ]]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad)); failed=$((failed + bad))
  else
    status=1
  fi
else
  echo "no sanitizer build in $BUILD_DIR/sanitize (make sanitize)"; status=1
fi

echo "== Engine and page tests (Node)"
globs=()
for d in engine polyfills web; do
  compgen -G "tests/$d/*.test.mjs" >/dev/null && globs+=("tests/$d/*.test.mjs")
done
node_modules/.bin/node --test --test-concurrency=2 "${globs[@]}" 2>&1 | tee "$LOG_DIR/node.log"
[[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
count_node "$LOG_DIR/node.log"

echo "== End-to-end tests (real binary under Xvfb)"
bash tests/e2e/run.sh "$BUILD_DIR" 2>&1 | tee "$LOG_DIR/e2e.log"
[[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
count_node "$LOG_DIR/e2e.log"

rm -rf "$LOG_DIR"
echo
echo "all: $passed passed, $failed failed, $skipped skipped"
exit $status
