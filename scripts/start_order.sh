#!/usr/bin/env bash
# Writes app/zelvanvesk/start_functions.txt: the functions of the program that the editor runs
# from its start until the sample project is open and its previews drawn, in the order the
# program holds them, added to those the list has: one run on a gcc and one on a clang build
# make a list for both. The link puts them side by side, so that start-up brings in few pages of
# the program's code. Run it after start-up code changed much (removing the list first), on an
# optimized build folder, with an X display that has GLX (DISPLAY); the editor runs under
# callgrind for `seconds` (default 240), which must be long enough for it to settle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: start_order.sh <optimized build folder> [seconds]}" && pwd)
seconds=${2:-240}
program=$build/bin/linux-x86-64/zelvanvesk
project=$build/data/projects/sample_project.xkvd
for tool in valgrind callgrind_control nm python3; do
  command -v "$tool" >/dev/null || { echo "start_order.sh needs $tool" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "No X display is set (DISPLAY): the editor needs one." >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
# One drawing thread: the profile is of the program's code, not the driver's.
HOME=$work/home GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 LP_NUM_THREADS=0 \
  valgrind --tool=callgrind --callgrind-out-file="$work/profile" "$program" -no-splash "$project" \
  >"$work/log" 2>&1 &
pid=$!
sleep "$seconds"
callgrind_control -d "$pid" >/dev/null 2>&1
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
profile=$(ls "$work"/profile.* 2>/dev/null | head -n 1)
[ -s "$profile" ] || { echo "callgrind wrote no profile; its log:" >&2; cat "$work/log" >&2; exit 1; }

python3 "$root/scripts/ran_functions.py" "$root/app/zelvanvesk/start_functions.txt" "$program" "$profile"
