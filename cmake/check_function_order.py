#!/usr/bin/env python3
"""Fails unless the functions of the list that the program (or shared library) holds lie side by
side in its code: in each code section, the part from the first to the last of them, summed
over the sections, is at most twice their size. Spread among the rest, as the objects' order
leaves them, they span nearly all of it."""
import subprocess
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: check_function_order.py <program> <function list> <script that makes the list>")
    program, listing, maker = sys.argv[1:]
    with open(listing) as names:
        wanted = {line.strip() for line in names if line.strip()}
    symbols = subprocess.run(["nm", "-S", "--defined-only", program], check=True,
                             capture_output=True, text=True).stdout
    placed = []
    for line in symbols.splitlines():
        fields = line.split(" ", 3)
        if len(fields) == 4 and fields[2] in "tTwW" and fields[3] in wanted:
            placed.append((int(fields[0], 16), int(fields[1], 16)))
    # Too few to tell anything by: the list no longer names the program's functions.
    if len(placed) < len(wanted) // 2:
        sys.exit("%s holds %d of the %d listed functions: make the list again (%s)"
                 % (program, len(placed), len(wanted), maker))
    size = sum(length for _, length in placed)
    # The linker keeps start-up, cold and exit code in output sections of their own (gcc puts
    # main and the static constructors there), which the list cannot move: the span is
    # counted in each section apart.
    headers = subprocess.run(["readelf", "-SW", program], check=True, capture_output=True,
                             text=True).stdout
    sections = []
    for line in headers.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 7 and fields[1].startswith(".text") and fields[2] == "PROGBITS":
            start = int(fields[3], 16)
            sections.append((start, start + int(fields[5], 16)))
    span = 0
    for low, high in sections or [(0, 1 << 64)]:
        inside = [(start, length) for start, length in placed if low <= start < high]
        if inside:
            span += max(start + length for start, length in inside) - min(start for start, _ in inside)
    print("%d listed functions, %d bytes, over %d bytes of code" % (len(placed), size, span))
    if span > 2 * size:
        sys.exit("the listed functions are spread over %d bytes, %.1f times their size"
                 % (span, span / size))


if __name__ == "__main__":
    main()
