# Two entry points: `make run` builds and starts Glimmerfold, `make test` builds and runs every test.
# Both install what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TEST ?= build/test
BUILD_RUN ?= build/run
BUILD_FUZZ ?= build/fuzz
BUILD_BENCH ?= build/bench
FUZZ_SECONDS ?= 30

.PHONY: all setup run test test-busy check-layers format-table settings-fixtures contract build-test build-run build-bench bench bench-first-paint bench-ui bench-ui-list bench-mcp fuzz clean e2e

all: build-run

setup:
	@scripts/setup.sh

build-test: setup
	cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DGLIMMERFOLD_SANITIZE=ON -DGLIMMERFOLD_BENCH=OFF \
	  -DGLIMMERFOLD_DEV_ENGINES=ON -DGLIMMERFOLD_TEST_UPDATER=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)

# Writes the interface's copy of the format table (ui/src/lib/formatTable.generated.ts) again.
format-table: build-test
	cmake --build $(BUILD_TEST) --target format-table

# Writes the fixtures that pin the settings file's layout (a fresh settings file, the base plan)
# again from the tables, after an encoder parameter or output format was added on purpose.
settings-fixtures: build-test
	GLIMMERFOLD_WRITE_FIXTURES=1 $(BUILD_TEST)/tests/glimmerfold_tests \
	  --gtest_filter='AppConfigTest.FreshRecordWritesTheSettingsFileLayout:BuiltinPlans.BasePlanHoldsEveryParameterDefault'

# Writes the interface's whole copy of the contract again: ui/src/lib/contract.generated.ts, its
# answers' checks (ui/src/lib/answerChecks.generated.ts) and the format table
# (ui/src/lib/formatTable.generated.ts).
contract: build-test
	cmake --build $(BUILD_TEST) --target contract

# Includes must point down the layers (scripts/check-layers.sh).
check-layers:
	scripts/check-layers.sh

# Nothing a step starts outlives it (scripts/own-processes.sh), and no step uses or autolaunches
# a session bus that another could share.
OWN = $(CURDIR)/scripts/own-processes.sh
test: check-layers build-test
	cd ui && npm run typecheck && npm run lint && $(OWN) npm test
	cd $(BUILD_TEST) && $(OWN) ctest --output-on-failure -j $(JOBS)
	$(OWN) tests/mcp-sdk/run.sh $(BUILD_TEST)
	$(E2E)
	$(MAKE) fuzz

# `make test` as on a loaded machine: a busy loop on every processor but one beside it, ended with
# it (scripts/test-busy.sh). Built first, so that the loops run beside the tests rather than the
# compiler. Not part of `make test`.
test-busy: build-test
	$(OWN) scripts/test-busy.sh $(MAKE) test JOBS=$(JOBS)

# The real program driven through WebKitWebDriver under a virtual X server (tests/e2e).
E2E = tests/e2e/run.sh $(BUILD_TEST)/glimmerfold
e2e: build-test
	$(E2E)

# The settings readers' libFuzzer targets, built with clang, each run for FUZZ_SECONDS.
fuzz: setup
	cmake -S fuzz -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-19
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	scripts/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

build-run: setup
	cmake -S . -B $(BUILD_RUN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMMERFOLD_TESTS=OFF
	cmake --build $(BUILD_RUN) -j $(JOBS)

run: build-run
	$(BUILD_RUN)/glimmerfold

# Optimised benchmarks in their own build folder; not part of `make test`. The batch's
# comparison with bare vips runs in the script, the rest in the benchmark program itself.
build-bench: setup
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DGLIMMERFOLD_TESTS=OFF -DGLIMMERFOLD_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target glimmerfold_bench

bench: build-bench
	$(BUILD_BENCH)/bench/glimmerfold_bench --benchmark_filter=-BM_ConvertAll
	bench/convert_all_vs_vips.sh $(BUILD_BENCH)/bench/glimmerfold_bench

# Start to first painted frame of the program `make run` builds (a benchmark, not a test).
bench-first-paint: build-run
	bench/first_paint.sh $(BUILD_RUN)/glimmerfold

# A batch of 1,000 small images run through the window against convert_all called directly.
bench-ui: build-run
	bench/ui_batch_vs_convert_all.sh $(BUILD_RUN)/glimmerfold

# The home list with 100, 1,000 and 5,000 files dropped on the window: listing, the longest task
# on the page's thread, page changes, sorts and clicks during a batch.
bench-ui-list: build-run
	bench/ui_list_scale.sh $(BUILD_RUN)/glimmerfold

# The agent tool server under load: 50 clients for 30 seconds, against a bare hello-world.
bench-mcp: setup
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DGLIMMERFOLD_TESTS=OFF -DGLIMMERFOLD_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target glimmerfold_mcp_load
	$(BUILD_BENCH)/bench/glimmerfold_mcp_load

clean:
	rm -rf build
