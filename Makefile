# One-command entry points. Each target does the whole set-up first.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
LOAD ?= 1
LOAD_ARGS ?=
# A compiler cache speeds up rebuilds when the machine has one.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Sanitized build: AddressSanitizer and UndefinedBehaviorSanitizer, Debug
# (assertions on), every test run.
SANITIZE_BUILD ?= build-sanitize
# -O1 keeps the tests' run times near the shipped build's (-O0 builds a third
# faster, for quick unit tests); -g1 gives the reports their lines.
SANITIZE_OPT ?= -O1
SANITIZE_FLAGS ?= $(SANITIZE_OPT) -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
SANITIZE_DEBUG ?= -g1
# Only these targets and the tests whose names match this expression (all
# when empty).
SANITIZE_TARGETS ?=
SANITIZE_TESTS ?=

# libFuzzer targets (clang), each run FUZZ_TIME seconds from its seed corpus
# in fuzz/corpus; what they find is kept in $(FUZZ_BUILD)/findings.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
# (clang 14 cannot emit the function-type check for coroutines.)
FUZZ_FLAGS ?= -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=function \
	-fno-sanitize-recover=undefined
FUZZ_TARGETS ?= fuzz_catalog fuzz_texts fuzz_cast fuzz_receiver fuzz_server fuzz_host_files

.PHONY: all setup configure build run test bench load-test clean sanitize fuzz

all: build

setup:
	@bash scripts/setup

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@BUILD=$(BUILD) bash scripts/run-demo $(ARGS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ctest --output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target velunaris_bench
	@BUILD=$(BUILD) bash scripts/bench $(ARGS)
	@if [ "$(LOAD)" != 0 ]; then BUILD=$(BUILD) bash scripts/load-test $(LOAD_ARGS); fi

load-test: build
	@BUILD=$(BUILD) bash scripts/load-test $(LOAD_ARGS)

sanitize: setup
	@if [ ! -f $(SANITIZE_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_BUILD) -G Ninja $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZE_DEBUG)" \
	    -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"; fi
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) $(if $(SANITIZE_TARGETS),--target $(SANITIZE_TARGETS))
	@cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) $(if $(SANITIZE_TESTS),-R '$(SANITIZE_TESTS)')

fuzz:
	@bash scripts/setup fuzz
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug -DVELUNARIS_FUZZ=ON \
	    -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
	    -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"; fi
	@cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/findings; \
	  echo "fuzz: $$t for $(FUZZ_TIME) s"; \
	  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_TIME) -timeout=30 \
	    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/findings/$$t- \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

clean:
	@rm -rf $(BUILD)
