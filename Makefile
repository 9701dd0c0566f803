# SPDX-License-Identifier: MIT
# The two commands: `make run` and `make test`. Both install what they need
# first (scripts/bootstrap) and build into build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# make's own "Entering directory" lines are noise here.
MAKEFLAGS += --no-print-directory

.PHONY: all bootstrap build run test format clean install

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: bootstrap $(BUILD)/CMakeCache.txt
	@scripts/quiet-build $(BUILD) -j$(JOBS)

run: build
	@scripts/run-marvane $(BUILD)

test: build
	@scripts/run-under-x ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300

install: build
	@cmake --install $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD)
