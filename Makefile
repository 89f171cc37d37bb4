# Entry points: make run, make test, make build, make bench.
# The builds below are make's own children: their "Entering directory" lines
# are no news to the user.
MAKEFLAGS += --no-print-directory
BUILD := build
ASAN := build/asan
FUZZ := build/fuzz
# `make fuzz`: executions of each fast target, seconds of each deep one, and
# how many run at once.
FUZZ_RUNS ?= 10000000
FUZZ_SECONDS ?= 1800
FUZZ_JOBS ?= 4
JOBS := $(shell nproc)
CONFIG := -DCMAKE_BUILD_TYPE=Release -DSPINDLEWICK_WERROR=ON

.PHONY: run test build bench setup libretro web web-if-possible fuzz fuzz-build soak windows \
	windows-zip windows-if-possible install deb

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) $(CONFIG) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The libretro core (make build builds it too, when the setup could fetch the
# libretro API header).
libretro: setup
	@cmake -S . -B $(BUILD) $(CONFIG) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target spindlewick_libretro

# The web page, built with emscripten into $(WEB): index.html, page.js, the
# core as spindlewick.js and spindlewick.wasm, and the ROM images.
WEB := build-web
web: setup
	@scripts/build-web $(WEB) $(JOBS)

# The web page for the tests, where emscripten is installed (the setup
# installs it); without it the browser test skips.
web-if-possible: setup
	@if ! command -v emcc >/dev/null; then \
		echo "make: no emscripten: the web page is not built, its test skips"; \
	elif [ ! -f .web/sources/ready ]; then \
		echo "make: the zlib and libspectrum sources could not be fetched: the web page is not built, its test skips"; \
	else \
		scripts/build-web $(WEB) $(JOBS) >/dev/null; \
	fi

# Without a display the window tests get a virtual one (Xvfb, from the
# setup), started here, rather than skipping.
WITH_DISPLAY := $(if $(DISPLAY)$(WAYLAND_DISPLAY),,tests/window/with_xvfb)

test: build windows-if-possible web-if-possible
	@[ -n "$(WITH_DISPLAY)" ] && echo "make: no DISPLAY: the window tests run on a virtual X display (Xvfb) started for them" || true
	@cmake -S . -B $(ASAN) $(CONFIG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPINDLEWICK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@$(WITH_DISPLAY) ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	@$(WITH_DISPLAY) ctest --test-dir $(ASAN) -j $(JOBS) --output-on-failure
	@$(MAKE) --no-print-directory fuzz-build
	ctest --test-dir $(FUZZ) -j $(JOBS) --output-on-failure

# The libFuzzer targets, built with clang (and libspectrum built from its
# source with the same instrumentation); `make test` runs each for a few
# seconds, `make fuzz` each fast one for FUZZ_RUNS executions and each deep
# one for FUZZ_SECONDS, FUZZ_JOBS at a time.
fuzz-build: setup
	@cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DSPINDLEWICK_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	@tests/fuzz/run-all $(FUZZ) $(FUZZ_RUNS) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

bench: build windows-if-possible
	@set -e; for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

# An hour of emulated time (180,000 frames) on each soak workload, in the
# release build and under the sanitizers; prints the figures. Not part of
# `make test`.
soak: build
	@cmake -S . -B $(ASAN) $(CONFIG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPINDLEWICK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS) --target spindlewick-soak
	@set -e; for w in 48k-basic 128k-ay; do \
		$(BUILD)/spindlewick-soak --workload $$w; \
		$(ASAN)/spindlewick-soak --workload $$w --sample 30000; \
	done

run: build
	@$(BUILD)/spindlewick

# `make install` (PREFIX=/usr/local, DESTDIR for packaging): the programs,
# their pictures and demo, the desktop entry, icon, file types and manual
# pages (scripts/install says where each goes). `make deb`: the Debian
# package of the same files.
PREFIX ?= /usr/local

install: build
	@scripts/install $(BUILD) "$(DESTDIR)" "$(PREFIX)"

deb: build
	@scripts/make-deb $(BUILD)

# The Windows programs, cross-built with mingw-w64 into $(WINDOWS): the
# program on the Windows API and the headless runner, with the ROMs and the
# pictures (drawn by the Linux build) beside them.
WINDOWS := build-windows
WINDOWS_CONFIG := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	-DSPINDLEWICK_WINDOWS_PREFIX=$(CURDIR)/.windows -DSPINDLEWICK_OUTPUT_DIR=$(CURDIR)/$(WINDOWS) \
	-DSPINDLEWICK_PICTURES_FROM=$(CURDIR)/$(BUILD) $(CONFIG)

windows: build
	@cmake -S . -B $(WINDOWS)/obj-program $(WINDOWS_CONFIG) -DSPINDLEWICK_WINDOWS_API=ON >/dev/null
	@cmake --build $(WINDOWS)/obj-program -j $(JOBS) --target spindlewick
	@cmake -S . -B $(WINDOWS)/obj-runner $(WINDOWS_CONFIG) -DSPINDLEWICK_WINDOWS_API=OFF >/dev/null
	@cmake --build $(WINDOWS)/obj-runner -j $(JOBS) --target spindlewick-run

# The download for Windows users: the programs, the pictures, the ROMs when
# present and a README.
windows-zip: windows
	@scripts/windows-zip $(WINDOWS) spindlewick-windows.zip $(BUILD)

# The Windows build for the tests and benchmarks, when the cross compiler is
# there (the setup installs it); without it their Windows parts skip.
windows-if-possible: build
	@if command -v x86_64-w64-mingw32-g++ >/dev/null; then \
		$(MAKE) --no-print-directory windows; \
	else \
		echo "make: no mingw-w64 cross compiler: the Windows programs are not built, their tests skip"; \
	fi
