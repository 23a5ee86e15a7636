# One-command entry points. Each target does the whole set-up first.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
LOAD ?= 1
LOAD_ARGS ?=

.PHONY: all setup configure build run test bench load-test clean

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
	@BUILD=$(BUILD) bash scripts/bench $(ARGS)
	@if [ "$(LOAD)" != 0 ]; then BUILD=$(BUILD) bash scripts/load-test $(LOAD_ARGS); fi

load-test: build
	@BUILD=$(BUILD) bash scripts/load-test $(LOAD_ARGS)

clean:
	@rm -rf $(BUILD)
