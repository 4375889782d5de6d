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

nm -S --defined-only "$program" >"$work/names"
nm -S -C --defined-only "$program" >"$work/demangled"
python3 - "$profile" "$program" "$work/names" "$work/demangled" "$root/app/zelvanvesk/start_functions.txt" <<'PYTHON'
import os
import re
import sys

profile, program, names, demangled, out = sys.argv[1:]
program = os.path.realpath(program)
# Callgrind names objects and functions once, by number, and by the number alone after that.
entry = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")
objects, functions, ran = {}, {}, set()
current = None
with open(profile, errors="replace") as lines:
    for line in lines:
        match = entry.match(line.rstrip("\n"))
        if not match:
            continue
        kind, number, name = match.groups()
        if kind.endswith("ob"):
            if name:
                objects[number] = name
            if kind == "ob":
                current = os.path.realpath(objects.get(number, ""))
        else:
            if name:
                functions[number] = name
            if kind == "fn" and current == program:
                ran.add(functions[number])
# nm lists the same symbols in the same order with and without demangling.
placed = []
with open(names) as plain, open(demangled) as readable:
    for mangled, shown in zip(plain, readable):
        mangled = mangled.rstrip("\n").split(" ", 3)
        shown = shown.rstrip("\n").split(" ", 3)
        if len(mangled) == 4 and mangled[2] in "tTwW" and shown[3] in ran:
            placed.append((int(mangled[0], 16), mangled[3]))
if not placed:
    sys.exit("no function of %s ran" % program)
# The list also serves the other compiler's build, whose clones and inlining differ: its names
# stay, and this run adds the names of this program it lacks. Remove the list first to make it
# from nothing.
kept = []
if os.path.exists(out):
    with open(out) as old:
        kept = [name for name in (line.strip() for line in old) if name]
known = set(kept)
added = [name for _, name in sorted(placed) if name not in known]
# A run cut short leaves the list as it was.
with open(out + ".tmp", "w") as listing:
    for name in kept + added:
        listing.write(name + "\n")
os.replace(out + ".tmp", out)
print("%d functions of this program, %d of them new to %s" % (len(placed), len(added), out))
PYTHON
