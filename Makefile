# The two commands of the README: `make run` and `make test`. Both install
# what is missing first, then configure and build incrementally: `make run`
# only the program and the local OSCAR server it starts, `make test` (and
# plain `make`) everything, tests and fuzzing harnesses included.
# JOBS=N builds with N compiler processes at a time (default: one per processor).
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
RUN_TARGETS := VexICQTolvaner oscar_server
BUILD ?= build
GEN   := -G Ninja
CTEST_ARGS ?=
# ccache: paths below this folder count relative to it, so that clones in other
# folders (CI's fresh clone, a second work tree) share what was compiled.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
ASAN_TARGETS ?=
TSAN_TARGETS ?=

.PHONY: all deps configure build run test bench test-asan test-tsan clean format

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@OSCAR_ARGS="$(OSCAR_ARGS)" bash scripts/run.sh $(BUILD) $(ARGS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DVEX_BUILD_TESTS=OFF -DVEX_BUILD_BENCH=ON
	cmake --build build-release -j $(JOBS)
	@bash scripts/bench.sh build-release

# ASAN_TARGETS="engine270_tests app_tests" builds only those programs.
test-asan: deps
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DVEX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS) $(if $(ASAN_TARGETS),--target $(ASAN_TARGETS))
	cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# One test program's tests only: CTEST_ARGS="-L engine270_tests" (its name);
# TSAN_TARGETS="engine270_tests icq_tests" builds only those programs.
test-tsan: deps
	cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DVEX_TSAN=ON
	cmake --build build-tsan -j $(JOBS) $(if $(TSAN_TARGETS),--target $(TSAN_TARGETS))
	cd build-tsan && QT_QPA_PLATFORM=offscreen \
	  TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-release build-asan build-tsan
