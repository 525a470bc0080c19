# The README's commands: `make demo` and `make test`. Each installs what it needs first.
BUILD_DIR ?= build
PYTHON ?= python3
JOBS ?= $(shell nproc)
WERROR ?= ON
CMAKE_FLAGS ?=

export ZELVO_MODULE_DIR := $(abspath $(BUILD_DIR))/python

.PHONY: deps configure build test test-cpp test-python test-tsan demo bench soak soak-short clean

deps:
	@PYTHON=$(PYTHON) scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DSDK_WERROR=$(WERROR) \
	  -DPython3_EXECUTABLE=$$(command -v $(PYTHON)) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-cpp: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300

test-python: build
	PYTHONPATH=$(ZELVO_MODULE_DIR):$(abspath tests) $(PYTHON) -m pytest tests/python -q

test: test-cpp test-python

# The threaded gateway tests (message loop, connector, the push stress test) under
# ThreadSanitizer, in a build of their own. Boost's fences draw -Wtsan notes, not races.
TSAN_DIR ?= build-tsan
TSAN_FLAGS := -fsanitize=thread -Wno-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DSDK_WERROR=$(WERROR) -DSDK_BUILD_TOOLS=OFF \
	  -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
	  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread -DPython3_EXECUTABLE=$$(command -v $(PYTHON))
	cmake --build $(TSAN_DIR) -j $(JOBS) --target gateway_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_DIR) -L gateway --output-on-failure -j $(JOBS) --timeout 300

demo: build
	BUILD_DIR=$(abspath $(BUILD_DIR)) PYTHONPATH=$(ZELVO_MODULE_DIR):$(abspath tests) $(PYTHON) examples/run_demo.py

bench: build
	$(BUILD_DIR)/bench/method_call_bench
	@if [ -f bench/run.py ]; then PYTHONPATH=$(ZELVO_MODULE_DIR):$(abspath tests) $(PYTHON) bench/run.py; fi

# Orders and pushes for 30 minutes with the resident memory sampled each minute (not in CI).
soak: build
	PYTHONPATH=$(ZELVO_MODULE_DIR):$(abspath tests) $(PYTHON) bench/soak.py --minutes 30 --sample 60

# The same for 60 seconds, sampled every 10 seconds after a 20-second warm-up.
soak-short: build
	PYTHONPATH=$(ZELVO_MODULE_DIR):$(abspath tests) $(PYTHON) bench/soak.py --minutes 1 --sample 10 --warmup 20

clean:
	rm -rf $(BUILD_DIR)
