# The README's commands: `make demo` and `make test`. Each installs what it needs first, and
# builds only what it runs: the demo the module alone, the tests everything.
BUILD_DIR ?= build
PYTHON ?= python3
JOBS ?= $(shell nproc)
WERROR ?= ON
CMAKE_FLAGS ?=

export ZELVO_MODULE_DIR := $(abspath $(BUILD_DIR))/python

# A value as one word of a shell command, whatever it holds (a path with spaces or quotes).
quote = '$(subst ','\'',$(1))'
PY = $(call quote,$(PYTHON))
# Where the simulator, the tests and the demo find the module and the simulator's package.
MODULE_PATH = PYTHONPATH=$(call quote,$(ZELVO_MODULE_DIR):$(abspath tests))

# Sets the shell variable py, in a recipe, to the interpreter that runs the simulator, the tests
# and the demo with the packages of the named parts: PYTHON itself, or the environment .venv
# made from it when PYTHON cannot take packages (a stock Debian 12's python3 is externally
# managed); see scripts/python-packages. Known only once the deps are in place: used only in the
# recipes of targets that depend on them. When there is none, the recipe stops with the reason.
python_for = py=$$($(PY) scripts/python-packages which $(1))

.PHONY: deps deps-module deps-fuzz deps-sanitize configure configure-module build module test test-cpp test-python test-tsan demo bench soak soak-short clean fuzz sanitize sanitize-address sanitize-thread

deps:
	@PYTHON=$(PY) scripts/install-deps module tests

deps-module:
	@PYTHON=$(PY) scripts/install-deps module

deps-fuzz:
	@PYTHON=$(PY) scripts/install-deps module sanitizers

deps-sanitize:
	@PYTHON=$(PY) scripts/install-deps module tests sanitizers

# One build directory, configured either for the module alone or for everything (the tests,
# benchmarks and tools too); a target that needs more than the directory holds re-configures it,
# and so does one that names another interpreter (see scripts/configure).
CONFIGURE = $(call python_for,module) && scripts/configure $(BUILD_DIR) "$$py"
CMAKE_ARGS = -G Ninja -DSDK_WERROR=$(WERROR) $(CMAKE_FLAGS)
EVERYTHING = -DSDK_BUILD_TESTS=ON -DSDK_BUILD_BENCH=ON -DSDK_BUILD_TOOLS=ON
MODULE_ONLY = -DSDK_BUILD_TESTS=OFF -DSDK_BUILD_BENCH=OFF -DSDK_BUILD_TOOLS=OFF

configure: deps
	@$(CONFIGURE) everything $(CMAKE_ARGS) $(EVERYTHING)

configure-module: deps-module
	@$(CONFIGURE) module $(CMAKE_ARGS) $(MODULE_ONLY)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The Python module alone.
module: configure-module
	cmake --build $(BUILD_DIR) -j $(JOBS) --target _zelvo_qiv

test-cpp: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300

test-python: build
	$(call python_for,module tests) && $(MODULE_PATH) "$$py" -m pytest tests/python -q

test: test-cpp test-python

# The threaded tests (connection, message loop, connector, the push stress test, the SDK
# object) under ThreadSanitizer: the TSan half of `make sanitize` below.
test-tsan: sanitize-thread

demo: module
	$(call python_for,module) && BUILD_DIR=$(call quote,$(abspath $(BUILD_DIR))) $(MODULE_PATH) "$$py" examples/run_demo.py

bench: build
	$(BUILD_DIR)/bench/method_call_bench
	@if [ -f bench/run.py ]; then $(call python_for,module tests) && $(MODULE_PATH) "$$py" bench/run.py; fi

# Orders and pushes for 30 minutes with the resident memory sampled each minute (not in CI).
soak: module
	$(call python_for,module) && $(MODULE_PATH) "$$py" bench/soak.py --minutes 30 --sample 60

# The same for 60 seconds, sampled every 10 seconds after a 20-second warm-up.
soak-short: module
	$(call python_for,module) && $(MODULE_PATH) "$$py" bench/soak.py --minutes 1 --sample 10 --warmup 20

# Hardening builds, each in its own directory, with clang 16 (libFuzzer, ASan, UBSan, TSan).
# `make fuzz`: the fuzz targets, each run FUZZ_SECONDS (default 60) from its seed corpus.
# `make sanitize`: the C++ unit tests under ASan + UBSan, then the connection and connector tests
# (the transport, gateway and sdk test binaries) under TSan. Only the needed targets are built.
SAN_CXX ?= clang++-16
FUZZ_DIR ?= build-fuzz
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_SECONDS ?= 60
# Assertions on. The tests build without optimisation: the Beast-heavy transport files take three
# times as long to compile under the sanitizers at -O1, and the tests are short. The fuzz targets,
# which run millions of inputs and build no transport code, are optimised.
SAN_CONFIGURE = $(call python_for,module) && scripts/configure $(1) "$$py" always -G Ninja -DCMAKE_CXX_COMPILER=$(SAN_CXX) \
  -DCMAKE_BUILD_TYPE=Debug -DSDK_WERROR=OFF $(CMAKE_FLAGS)
SAN_SYMBOLIZER ?= /usr/lib/llvm-16/bin/llvm-symbolizer
SAN_TEST_ENV = ASAN_SYMBOLIZER_PATH=$(SAN_SYMBOLIZER) UBSAN_SYMBOLIZER_PATH=$(SAN_SYMBOLIZER) \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:external_symbolizer_path=$(SAN_SYMBOLIZER) \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzz: deps-fuzz
	$(call SAN_CONFIGURE,$(FUZZ_DIR)) -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DSDK_BUILD_FUZZ=ON -DSDK_BUILD_TESTS=OFF -DSDK_BUILD_TOOLS=OFF >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run $(FUZZ_DIR)

sanitize: sanitize-address sanitize-thread

sanitize-address: deps-sanitize
	$(call SAN_CONFIGURE,$(ASAN_DIR)) -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DSDK_SANITIZE=address,undefined >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS) --target $$(scripts/test-targets $(ASAN_DIR))
	$(SAN_TEST_ENV) ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) --timeout 600

# The connection, connector and SDK object tests (the transport, gateway and sdk test
# binaries), those there are.
sanitize-thread: deps-sanitize
	$(call SAN_CONFIGURE,$(TSAN_DIR)) -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DSDK_SANITIZE=thread >/dev/null
	@targets=$$(scripts/test-targets $(TSAN_DIR) transport gateway sdk); \
	if [ -z "$$targets" ]; then echo "sanitize-thread: no transport, gateway or sdk tests yet"; exit 0; fi; \
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $$targets && \
	$(SAN_TEST_ENV) ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) --timeout 600 -L 'transport|gateway|sdk'

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(ASAN_DIR) $(TSAN_DIR)
