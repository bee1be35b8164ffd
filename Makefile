# Entry points: `make run` starts the app, `make test` runs every test.
# Both install what is missing first (Debian packages, npm packages) and build.
SHELL := /bin/bash
BUILD_DIR ?= build
FILES ?=
JOBS ?= $(shell nproc)

.PHONY: all deps content build run test test-unit test-node test-e2e bench install uninstall clean

all: build

deps:
	@bash tools/deps.sh

content: deps
	@node tools/assemble-content.mjs

build: content
	@if [[ ! -f $(BUILD_DIR)/CMakeCache.txt ]]; then \
	  cmake -S host -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
	@cmake --build $(BUILD_DIR) -j$(JOBS)
	@echo "Built $(BUILD_DIR)/bin/quellin-pdf"

run: build
	@bash tools/run-app.sh $(BUILD_DIR)/bin/quellin-pdf $(FILES)

test: build
	@bash tests/run-all.sh $(BUILD_DIR)

test-unit: build
	@cd $(BUILD_DIR) && ctest -L unit --output-on-failure

test-node: content
	@node_modules/.bin/node --test 'tests/engine/*.test.mjs' 'tests/polyfills/*.test.mjs' 'tests/web/*.test.mjs'

test-e2e: build
	@bash tests/e2e/run.sh $(BUILD_DIR)

bench: build
	@bash bench/run.sh $(BUILD_DIR)

install: build
	@bash packaging/install.sh

uninstall:
	@bash packaging/install.sh --uninstall

clean:
	rm -rf $(BUILD_DIR)
