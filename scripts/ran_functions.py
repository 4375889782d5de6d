#!/usr/bin/env python3
"""ran_functions.py <function list> <program or library> <callgrind profile>...

Adds to the list the functions of the program (or shared library) that ran in any of the
profiles, in the order the program holds them, after the names the list has. A link given the
list (--symbol-ordering-file) puts them side by side. The list also serves the other compiler's
build, whose clones and inlining differ: its names stay, and this run adds the names of this
program it lacks. Remove the list first to make it from nothing."""
import os
import re
import subprocess
import sys


def ran_in(profile, program):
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
    return ran


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.splitlines()[0])
    out, program, profiles = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3:]
    ran = set()
    for profile in profiles:
        ran |= ran_in(profile, program)
    # nm lists the same symbols in the same order with and without demangling.
    names = subprocess.run(["nm", "-S", "--defined-only", program], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    demangled = subprocess.run(["nm", "-S", "-C", "--defined-only", program], check=True,
                               capture_output=True, text=True).stdout.splitlines()
    placed = []
    for mangled, shown in zip(names, demangled):
        mangled = mangled.split(" ", 3)
        shown = shown.split(" ", 3)
        if len(mangled) == 4 and mangled[2] in "tTwW" and shown[3] in ran:
            placed.append((int(mangled[0], 16), mangled[3]))
    if not placed:
        sys.exit("no function of %s ran" % program)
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


if __name__ == "__main__":
    main()
