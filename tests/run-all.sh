#!/usr/bin/env bash
# The one list of test suites, used by `make test` (and so by .ci/run) and by
# the single-suite targets `make lint`, `make test-unit`, `make test-node` and
# `make test-e2e`. Runs the named suites, or all of them in this order, and
# ends with one summary line:
#
#   bash tests/run-all.sh [BUILD_DIR] [SUITE...]
#
#   style  JavaScript layout (Prettier) and lint rules (ESLint)
#   unit   C++ unit tests, no display
#   sanitize  the C++ unit tests and fuzz seed corpora under ASan+UBSan
#   node   engine and page tests in Node: every tests/*/*.test.mjs outside e2e
#   e2e    end-to-end tests of the real binary in a headless session
#   package  the Debian package: build, contents, lint, install into a folder
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${1:-$ROOT/build}")
shift || true
SUITES=(style unit sanitize node e2e package)
if (($# > 0)); then SUITES=("$@"); fi
cd "$ROOT"
LOG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellin-tests.XXXXXX")
trap 'rm -rf "$LOG_DIR"' EXIT
passed=0 failed=0 skipped=0 status=0

count_node() { # log
  local p f s
  p=$(grep -E '^# pass [0-9]+' "$1" | tail -1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$1" | tail -1 | awk '{print $3}')
  s=$(grep -E '^# skipped [0-9]+' "$1" | tail -1 | awk '{print $3}')
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + ${s:-0}))
}

suite_style() {
  echo "== JavaScript style (Prettier, ESLint)"
  if node_modules/.bin/prettier --check --log-level=warn . &&
    node_modules/.bin/node node_modules/.bin/eslint .; then
    echo "style: ok"
  else
    echo "style: see above; \`make format\` rewrites the layout"
    status=1
  fi
}

# Runs ctest in a build folder with a label pattern and adds its counts.
run_ctest() { # folder labels log
  (cd "$1" && ctest -L "$2" --output-on-failure -j2) 2>&1 | tee "$3"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$3" | tail -1)
  if [[ -n $line ]]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    status=1
  fi
}

suite_unit() {
  echo "== C++ unit tests"
  run_ctest "$BUILD_DIR" unit "$LOG_DIR/unit.log"
}

suite_sanitize() {
  echo "== C++ unit tests and fuzz seeds under AddressSanitizer and UndefinedBehaviorSanitizer"
  if [[ ! -d $BUILD_DIR/sanitize ]]; then
    echo "no sanitizer build in $BUILD_DIR/sanitize (make sanitize)"
    status=1
    return
  fi
  run_ctest "$BUILD_DIR/sanitize" 'unit|fuzz' "$LOG_DIR/sanitize.log"
}

suite_node() {
  echo "== Engine and page tests (Node)"
  local files=()
  mapfile -t files < <(find tests -name '*.test.mjs' -not -path 'tests/e2e/*' -not -path 'tests/package/*' | sort)
  node_modules/.bin/node --test --test-concurrency=2 "${files[@]}" 2>&1 | tee "$LOG_DIR/node.log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
  count_node "$LOG_DIR/node.log"
}

# Each end-to-end file runs in a headless session of its own. A file that
# fails is run once more: these tests drive real windows with real input, and
# on a loaded machine a pointer stroke or a dialog can miss its moment. Both
# attempts are printed; the second one counts, and the retries are listed.
suite_e2e() {
  echo "== End-to-end tests (real binary under Xvfb)"
  local file log retried=()
  for file in tests/e2e/*.test.mjs; do
    log="$LOG_DIR/e2e-$(basename "$file").log"
    if ! bash tests/e2e/run.sh "$BUILD_DIR" "$file" >"$log" 2>&1; then
      cat "$log"
      echo "-- $file failed; running it once more"
      retried+=("$file")
      bash tests/e2e/run.sh "$BUILD_DIR" "$file" >"$log" 2>&1 || status=1
    fi
    cat "$log"
    count_node "$log"
  done
  if ((${#retried[@]})); then
    echo "e2e: run twice after a first failure: ${retried[*]}"
  fi
}

suite_package() {
  echo "== Debian package (make deb, dpkg, lintian, AppStream; skipped without dpkg)"
  bash tests/e2e/run.sh "$BUILD_DIR" tests/package/deb.test.mjs 2>&1 | tee "$LOG_DIR/package.log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
  count_node "$LOG_DIR/package.log"
}

for suite in "${SUITES[@]}"; do
  case $suite in
    style | unit | sanitize | node | e2e | package) "suite_$suite" ;;
    *)
      echo "unknown suite \"$suite\" (suites: style unit sanitize node e2e package)" >&2
      exit 2
      ;;
  esac
done

echo
echo "all: $passed passed, $failed failed, $skipped skipped"
exit $status
