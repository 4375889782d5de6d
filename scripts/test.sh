#!/usr/bin/env bash
# Builds zelvanvesk with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# unit tests, display and OpenGL tests (under Xvfb when no display is set), the fuzz targets
# (when clang is present: each replays its committed inputs, then searches a fixed number of
# runs from a fixed seed) and a short smoke run of each benchmark. Then a second build with
# ThreadSanitizer runs the tests that use threads (build-tsan/); a data race fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

build=${VESK_TEST_BUILD_DIR:-$root/build-test}
jobs=$(nproc)

cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BUILD_TESTS=ON)
if command -v clang++ >/dev/null 2>&1; then
  # clang brings libFuzzer, so the fuzz targets build in the same tree.
  cmake_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
if command -v ccache >/dev/null 2>&1; then
  cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" "${cmake_args[@]}"
else
  cmake "$build" >/dev/null
fi
cmake --build "$build" -j "$jobs"

# shellcheck source=scripts/xdisplay.sh
. "$root/scripts/xdisplay.sh"
vesk_ensure_display

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error

# ThreadSanitizer cannot share a process with AddressSanitizer, hence a build of its own.
tsan_build=${VESK_TSAN_BUILD_DIR:-$root/build-tsan}
tsan_args=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_TSAN=ON -DVESK_BUILD_TESTS=ON
           -DVESK_BUILD_BENCHMARKS=OFF -DVESK_BUILD_FUZZERS=OFF)
if command -v clang++ >/dev/null 2>&1; then
  tsan_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
if command -v ccache >/dev/null 2>&1; then
  tsan_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$tsan_build/build.ninja" ]; then
  cmake -S "$root" -B "$tsan_build" "${tsan_args[@]}"
else
  cmake "$tsan_build" >/dev/null
fi
cmake --build "$tsan_build" -j "$jobs"
# halt_on_error: the first race ends the test program with a failure and its report.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$tsan_build" -j "$jobs" --output-on-failure --no-tests=error
