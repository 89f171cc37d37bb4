# Entry points: make run, make test, make build, make bench.
BUILD := build
ASAN := build/asan
JOBS := $(shell nproc)
CONFIG := -DCMAKE_BUILD_TYPE=Release -DSPINDLEWICK_WERROR=ON

.PHONY: run test build bench setup

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) $(CONFIG) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cmake -S . -B $(ASAN) $(CONFIG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPINDLEWICK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	ctest --test-dir $(ASAN) -j $(JOBS) --output-on-failure

bench: build
	@set -e; for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

run: build
	@$(BUILD)/spindlewick
