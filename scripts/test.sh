#!/usr/bin/env bash
# Builds zelvanvesk with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# unit tests, display and OpenGL tests (under Xvfb when no display is set), the fuzz targets
# (when clang is present: each replays its committed inputs, then searches a fixed number of
# runs from a fixed seed) and a short smoke run of each benchmark, there and in Release builds
# of the benchmarks with clang and gcc (build-bench-clang/, build-bench-gcc/); the clang one
# also runs the display tests labelled "release" (the previews, their activations, the effects
# and the canvas). Then a build with ThreadSanitizer runs the tests that use threads
# (build-tsan/); a data race fails it.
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
  # The test programs share a precompiled header: ccache keeps what is compiled with it only
  # when told it may ignore the header's predefined macros and time macros.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" "${cmake_args[@]}"
else
  cmake "$build" >/dev/null
fi
cmake --build "$build" -j "$jobs"

# The benchmarks in Release, with clang and with gcc when present: a compile error of either
# fails the run. Both build beside the tests below with a few jobs each (only the benchmark
# programs and what they need) and are smoke-run after them. The clang tree also builds and
# runs the display tests labelled "release": an optimized build may hand a freed object's
# address to a new one or order work differently, which the sanitizers' Debug build hides.
bench_jobs=${VESK_BENCH_JOBS:-4}
build_bench_tree() { # folder, C compiler, C++ compiler, extra targets
  local dir=$1 extra=$4 args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=ON -DVESK_BUILD_FUZZERS=OFF
                              -DCMAKE_C_COMPILER="$2" -DCMAKE_CXX_COMPILER="$3")
  if command -v ccache >/dev/null 2>&1; then
    args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" "${args[@]}"
  else
    cmake "$dir" >/dev/null
  fi
  local targets
  # Every benchmark has a smoke test named after its program.
  targets=$(ctest --test-dir "$dir" -N -L bench | sed -n 's/^ *Test *#[0-9]*: \(.*\)_smoke$/\1/p')
  [ -n "$targets" ]
  # shellcheck disable=SC2086
  nice -n 5 cmake --build "$dir" -j "$bench_jobs" --target $targets $extra
}
bench_trees=()
bench_labels=()
bench_pids=()
release_tree=
for compiler in clang gcc; do
  cxx=clang++
  [ "$compiler" = gcc ] && cxx=g++
  command -v "$cxx" >/dev/null 2>&1 || continue
  dir=${VESK_BENCH_BUILD_DIR:-$root/build-bench}-$compiler
  mkdir -p "$dir"
  # One Release tree is enough for the display tests: the first compiler found. Every tree
  # runs the tests of how its programs and plug-ins are linked.
  extra=link_tests labels='^(bench|link)$'
  if [ -z "$release_tree" ]; then
    release_tree=$dir extra=release_tests labels='^(bench|release)$'
  fi
  build_bench_tree "$dir" "$compiler" "$cxx" "$extra" >"$dir/bench_build.log" 2>&1 &
  bench_pids+=($!)
  bench_trees+=("$dir")
  bench_labels+=("$labels")
done

# shellcheck source=scripts/xdisplay.sh
. "$root/scripts/xdisplay.sh"
vesk_ensure_display

# detect_stack_use_after_return: a handler that outlives the frame whose locals it writes (a
# test's counters, a paint after the test) is caught where it writes, not as a crash of an
# optimized build under load.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error

for i in "${!bench_trees[@]}"; do
  if ! wait "${bench_pids[$i]}"; then
    cat "${bench_trees[$i]}/bench_build.log"
    echo "the Release benchmarks of ${bench_trees[$i]} did not build" >&2
    exit 1
  fi
done
# The two smoke runs side by side: each waits mostly on a few long programs. The display tests
# of the Release tree run in the same ctest, each program on an X server of its own.
smoke_pids=()
for i in "${!bench_trees[@]}"; do
  dir=${bench_trees[$i]}
  ctest --test-dir "$dir" -L "${bench_labels[$i]}" -j "$(( (jobs + 1) / 2 ))" --output-on-failure \
    --no-tests=error >"$dir/bench_smoke.log" 2>&1 &
  smoke_pids+=($!)
done
for i in "${!bench_trees[@]}"; do
  if ! wait "${smoke_pids[$i]}"; then
    cat "${bench_trees[$i]}/bench_smoke.log"
    exit 1
  fi
done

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
# Only the threaded test programs and what they link.
cmake --build "$tsan_build" -j "$jobs" --target tsan_tests
# halt_on_error: the first race ends the test program with a failure and its report.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$tsan_build" -j "$jobs" --output-on-failure --no-tests=error
