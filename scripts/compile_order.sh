#!/usr/bin/env bash
# Writes cmake/compile_functions.txt: the functions of libveskcore_runtime.so that a process
# compiling a shader to GLSL runs, from loading the library to its exit, in the order the
# library holds them, added to those the list has: one run on a gcc and one on a clang build
# make a list for both. The library's link puts them side by side, so that a compile brings in
# few pages of the library's code. Run it after the compiler's code changed much (removing the
# list first), on an optimized build folder with the benchmarks built: each Korvid file of the
# repository is compiled to GLSL under callgrind by the whole-compile benchmark's host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: compile_order.sh <optimized build folder>}" && pwd)
host=$build/bench/whole_compile/bench_compile_to_glsl
library=$build/libveskcore_runtime.so
for tool in valgrind nm python3 git; do
  command -v "$tool" >/dev/null || { echo "compile_order.sh needs $tool" >&2; exit 1; }
done
[ -x "$host" ] || { echo "no compile host at $host (build bench_compile_to_glsl)" >&2; exit 1; }
[ -f "$library" ] || { echo "no library at $library" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/out"
count=0
while IFS= read -r shader; do
  count=$((count + 1))
  # A file with errors runs the compiler's reporting, which belongs in the list as well.
  HOME=$work/home valgrind --tool=callgrind --callgrind-out-file="$work/profile.$count" \
    "$host" "$root/$shader" "$work/out/$count" >/dev/null 2>&1 || true
done < <(git -C "$root" ls-files '*.kvd')
profiles=("$work"/profile.*)
[ -s "${profiles[0]}" ] || { echo "callgrind wrote no profile" >&2; exit 1; }

python3 "$root/scripts/ran_functions.py" "$root/cmake/compile_functions.txt" "$library" "${profiles[@]}"
