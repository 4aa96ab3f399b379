# Thin wrapper: `make test` and `make run` set everything up on a fresh Debian 12 machine.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup ui build test run install bench fuzz

setup:
	bash scripts/setup

# The web front end, embedded into the desktop binary by the C++ build.
ui: setup
	@if [ -f ui/package.json ]; then cd ui && npm run build; fi

build: ui
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	ninja -C $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure
	@if [ -f ui/package.json ]; then cd ui && npm test; fi

run: build
	$(BUILD)/quenbly

install: build
	cmake --install $(BUILD)

bench: build
	ninja -C $(BUILD) benchmarks

# The PNG optimiser's libFuzzer target, for FUZZ_SECONDS (default 120); not part of `make test`.
fuzz:
	bash scripts/fuzz
