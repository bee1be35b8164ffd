# Entry points: `make run` starts the app, `make test` runs every test.
# Both install what is missing first (Debian packages, npm packages) and build.
SHELL := /bin/bash
BUILD_DIR ?= build
FILES ?=
JOBS ?= $(shell nproc)
# The second build folder: core, unit tests and fuzz targets under ASan+UBSan.
SANITIZE_DIR = $(BUILD_DIR)/sanitize
FUZZ_SECONDS ?= 60

.PHONY: all deps content build sanitize fuzz run test test-unit test-node test-e2e lint format bench install uninstall deb clean

all: build

deps:
	@bash tools/deps.sh

content: deps
	@node tools/assemble-content.mjs $(BUILD_DIR)/content

build: content
	@if [[ ! -f $(BUILD_DIR)/CMakeCache.txt ]]; then \
	  cmake -S host -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
	@cmake --build $(BUILD_DIR) -j$(JOBS)
	@echo "Built $(BUILD_DIR)/bin/quellin-pdf"

sanitize: content
	@if [[ ! -f $(SANITIZE_DIR)/CMakeCache.txt ]]; then \
	  cmake -C host/fuzz/sanitize.cmake -S host -B $(SANITIZE_DIR) \
	    -DQUELLIN_CONTENT_DIR=$(abspath $(BUILD_DIR)/content) >/dev/null; fi
	@cmake --build $(SANITIZE_DIR) --target quellin_sanitized -j$(JOBS)

# Fuzzes every host parser for FUZZ_SECONDS each.
fuzz: sanitize
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash host/fuzz/run.sh $(SANITIZE_DIR)

run: build
	@bash tools/run-app.sh $(BUILD_DIR)/bin/quellin-pdf $(FILES)

test: build sanitize
	@bash tests/run-all.sh $(BUILD_DIR)

# Single suites of tests/run-all.sh, which holds the one list of suites.
test-unit: build
	@bash tests/run-all.sh $(BUILD_DIR) unit

test-node: content
	@bash tests/run-all.sh $(BUILD_DIR) node

test-e2e: build
	@bash tests/run-all.sh $(BUILD_DIR) e2e

# JavaScript layout and lint, as `make test` checks them.
lint: deps
	@bash tests/run-all.sh $(BUILD_DIR) style

# Rewrites the layout of our JavaScript (Prettier) and C++ (clang-format).
format: deps
	@node_modules/.bin/prettier --write --log-level=warn .
	@if command -v clang-format >/dev/null; then \
	  git ls-files 'host/*.cpp' 'host/*.h' 'tools/*.cpp' | xargs clang-format -i; fi

bench: build
	@bash bench/run.sh $(BUILD_DIR)

install: build
	@bash packaging/install.sh

uninstall:
	@bash packaging/install.sh --uninstall

# The Debian package, made by CPack from the install rules: $(BUILD_DIR)/quellin-pdf_<version>_<arch>.deb
deb: build
	@cd $(BUILD_DIR) && cpack -G DEB >cpack.log || { cat cpack.log; exit 1; }
	@sed -n "s/^CPack: - package: \(.*\) generated\.$$/Built \1/p" $(BUILD_DIR)/cpack.log

clean:
	rm -rf $(BUILD_DIR)
