# The two commands of the README: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
# apt, the database servers and the certificate tools live in the system folders, which a CI runner's PATH
# may leave out.
export PATH := $(PATH):/usr/local/sbin:/usr/sbin:/sbin
PRESET ?= release
TARGET ?= all

.PHONY: bootstrap build run test fuzz bench clean windows installer

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) --target $(TARGET)

run: TARGET = vantelora
run: build
	./build/vantelora -console

# One sanitized tree (build-ci) holds every test suite's programs and the fuzz targets.
test: PRESET = ci
test: build
	@bash scripts/test-all

# Open-ended fuzzing, FUZZ_SECONDS per target, in the same tree as the tests.
fuzz: PRESET = ci
fuzz: TARGET = fuzzers
fuzz: build
	@bash scripts/fuzz-all

bench: build
	@bash scripts/bench-all

# Vantelora.exe, cross-built for Windows; the libraries it links are built once into a cache first.
windows: bootstrap
	@bash scripts/windows-deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

# Its installer, build-windows/Vantelora-Setup.exe (NSIS; `make windows` packs it too).
installer: windows
	@cmake --build --preset windows --target installer

# build-fuzz and build-sanitize are the folders of the layout before one sanitized tree held every suite.
clean:
	rm -rf build build-ci build-windows build-fuzz build-sanitize
