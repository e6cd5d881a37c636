# The two commands of the README: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
# apt, the database servers and the certificate tools live in the system folders, which a CI runner's PATH
# may leave out.
export PATH := $(PATH):/usr/local/sbin:/usr/sbin:/sbin
PRESET ?= release
FUZZ_SECONDS ?= 20

.PHONY: bootstrap build run test unit fuzz browser bench clean

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)

run: build
	./build/vantelora -console

test: PRESET = ci
test: build
	@bash scripts/test-all

bench: build
	@bash scripts/bench-all

clean:
	rm -rf build build-ci build-fuzz
