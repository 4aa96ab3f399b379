# Thin wrapper: `make test` and `make run` set everything up on a fresh Debian 12 machine.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup ui build test format-check run install deb bench bench-shell bench-compare-view microbench fuzz

setup:
	bash scripts/setup

# The web front end, embedded into the desktop binary by the C++ build.
ui: setup
	@if [ -f ui/package.json ]; then cd ui && npm run build; fi

build: ui
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	ninja -C $(BUILD)

# Tests build with warnings as errors and check the C++ formatting first, so neither a warning
# nor a stray format lands unnoticed.
test: CMAKE_FLAGS += -DQUENBLY_WARNINGS_AS_ERRORS=ON
test: format-check build
	ctest --test-dir $(BUILD) --output-on-failure
	@if [ -f ui/package.json ]; then cd ui && npm test; fi

# Lists the C++ files that differ from what clang-format (.clang-format) writes; `scripts/format`
# rewrites them.
format-check: setup
	bash scripts/format --check

run: build
	$(BUILD)/quenbly

install: build
	cmake --install $(BUILD)

# The Debian package: $(BUILD)/quenbly_<version>_amd64.deb (install it with
# `apt-get install ./$(BUILD)/quenbly_<version>_amd64.deb`).
deb: build
	cd $(BUILD) && cpack -G DEB

# Peer comparison (bench/compare; BENCH_ARGS are passed on, e.g. BENCH_ARGS="--subset 6"), and
# the Google Benchmark micro-benchmarks of the heavy steps. Neither is part of `make test`.
bench: build
	ninja -C $(BUILD) benchmarks
	bench/compare $(BENCH_ARGS)

microbench: build
	ninja -C $(BUILD) benchmarks
	$(BUILD)/bench/benchmarks

# The desktop app's start-up, command-bridge round trip and memory under Xvfb (bench/shell;
# SHELL_BENCH_ARGS are passed on, e.g. SHELL_BENCH_ARGS="--starts 3"); not part of `make test`.
bench-shell: build
	bench/shell $(SHELL_BENCH_ARGS) $(BUILD)/quenbly

# The compare view's first frame and pan frame times on a 24 MP JPEG (bench/compare-view).
bench-compare-view: build
	bench/compare-view $(BUILD)/quenbly

# The PNG optimiser's libFuzzer target, for FUZZ_SECONDS (default 120); not part of `make test`.
fuzz:
	bash scripts/fuzz
