# SPDX-License-Identifier: MIT
# The two commands: `make run` and `make test`. Both install what they need
# first (scripts/bootstrap) and build into build/. `make run` builds no test
# or benchmark (BUILD_TESTING off); `make test-unit` runs only the fast tier,
# the unit tests. `make package` makes the Debian package in build/ the same
# way.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests side by side: half again as many as processors, at most two more.
# An X test keeps about two thirds of a processor busy (the x11 and weston
# tiers: 327 s of processor time in 504 s of tests), the rest it waits for
# the programs it drives, so on a small machine one test per processor
# leaves a third of them idle. On a large one the run is bound by its
# serial live tier and the desktop chains; more would only add load.
TEST_JOBS ?= $(shell j=$(JOBS); e=$$((j / 2)); [ $$e -gt 2 ] && e=2; echo $$((j + e)))
# make's own "Entering directory" lines are noise here.
MAKEFLAGS += --no-print-directory

.PHONY: all bootstrap build run test test-unit test-build format format-check clean install package

all: build

bootstrap:
	@scripts/bootstrap

# A new build folder gets Ninja (scripts/bootstrap installs it): it starts
# each compile as soon as what it needs is there, where make finishes one
# target's folder after another. A folder made earlier with make keeps it.
$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: bootstrap $(BUILD)/CMakeCache.txt
	@scripts/quiet-build $(BUILD) -j$(JOBS)

# Only the programs: the switch changes no compile flag, so turning it off
# and on again rebuilds nothing.
run: bootstrap $(BUILD)/CMakeCache.txt
	@grep -q '^BUILD_TESTING:BOOL=OFF$$' $(BUILD)/CMakeCache.txt || \
		cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF >/dev/null
	@scripts/quiet-build $(BUILD) -j$(JOBS)
	@scripts/run-marvane $(BUILD)

# The CI build: warnings are errors and the format is checked. The option
# stays in build/ once set, so later builds keep the same flags and do not
# rebuild everything.
test-build: bootstrap $(BUILD)/CMakeCache.txt format-check
	@grep -q '^MARVANE_WERROR:BOOL=ON$$' $(BUILD)/CMakeCache.txt && \
		grep -q '^BUILD_TESTING:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
		cmake -S . -B $(BUILD) -DMARVANE_WERROR=ON -DBUILD_TESTING=ON >/dev/null
	@scripts/quiet-build $(BUILD) -j$(JOBS)

# Every test. Each X test brings its own X server (scripts/run-x-test), so
# they run side by side with the offscreen tests; the one here serves the
# others.
test: test-build
	@scripts/run-under-x ctest --test-dir $(BUILD) --output-on-failure -j$(TEST_JOBS) --timeout 300

test-unit: test-build
	@scripts/run-under-x ctest --test-dir $(BUILD) --output-on-failure -j$(TEST_JOBS) --timeout 300 -L unit

install: build
	@cmake --install $(BUILD)

# build/marvane_<version>_<arch>.deb, with its dependencies computed from
# what the programs link.
package: build
	@cd $(BUILD) && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
	@grep -o '/[^ ]*\.deb' $(BUILD)/cpack.log

# Every C++ file git knows, with the committed .clang-format.
CXX_FILES = git ls-files -z '*.cpp' '*.h'

# In batches side by side: one clang-format over every file took 7 s.
format:
	@$(CXX_FILES) | xargs -0 -P$(JOBS) -n 40 clang-format -i

format-check:
	@$(CXX_FILES) | xargs -0 -P$(JOBS) -n 40 clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD)
