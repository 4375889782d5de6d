#!/usr/bin/env bash
# Open-ended fuzzing, to run before landing a reader of outside input (the test command only
# replays the corpora and runs a fixed search).
#
#   scripts/fuzz.sh [-t seconds per target] [-j parallel jobs per target] [-m] [pattern...]
#
# Each fuzz target whose name matches one of the patterns (all targets without any) searches
# for the given time with the given number of jobs, starting from its seed corpus and its
# regression inputs. New inputs go to a scratch corpus in the build folder; with -m, the ones
# that add coverage are merged into the committed seed corpus (-merge=1), so the next fixed
# search starts from them. An input that fails is kept in the build folder and named at the
# end: commit it under the fuzz folder's regressions/ together with its fix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=60
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
merge=0
while getopts "t:j:mh" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    m) merge=1 ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=${VESK_TEST_BUILD_DIR:-$root/build-test}
if [ ! -f "$build/fuzzers.txt" ]; then
  echo "No fuzz targets in $build: run scripts/test.sh first (it builds them with clang)." >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
found=()
while IFS='|' read -r name program corpus regressions malloc_limit; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ]; then
    hit=0
    for pattern in "$@"; do
      case $name in *$pattern*) hit=1 ;; esac
    done
    [ $hit -eq 1 ] || continue
  fi
  work=$build/fuzz-work/$name
  mkdir -p "$work/corpus" "$work/found"
  dirs=()
  for d in "$corpus" "$regressions"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  echo "== $name: ${seconds}s, $jobs jobs"
  status=0
  (cd "$work" && "$program" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
      -rss_limit_mb=2048 -malloc_limit_mb="${malloc_limit:-256}" -timeout=10 -artifact_prefix="$work/found/" \
      "$work/corpus" "${dirs[@]}" >"$work/log" 2>&1) || status=$?
  if compgen -G "$work/found/*" >/dev/null; then
    found+=("$name: $(ls "$work/found" | tr '\n' ' ')(in $work/found)")
  elif [ $status -ne 0 ]; then
    found+=("$name: exited $status, see $work/fuzz-*.log")
  fi
  if [ $merge -eq 1 ] && [ -d "$corpus" ]; then
    # Only inputs that add coverage to the committed seeds are copied into them.
    "$program" -merge=1 -rss_limit_mb=2048 -timeout=10 "$corpus" "$work/corpus" \
      >"$work/merge.log" 2>&1 || echo "   merge failed, see $work/merge.log"
    echo "   seed corpus now holds $(ls "$corpus" | wc -l) inputs"
  fi
done <"$build/fuzzers.txt"

if [ ${#found[@]} -gt 0 ]; then
  echo "Failing inputs:"
  printf '  %s\n' "${found[@]}"
  exit 1
fi
echo "No failing input found."
